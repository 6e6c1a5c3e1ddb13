#pragma once

#include "RateClock.h"

#include <chrono>
#include <memory>

// A clock for the rate readers that moves only when the test says: a reading is as long
// after the last one as the test made it.
class ManualClock final {
public:
    RateClock clock() const
    {
        return [at = m_at] { return *at; };
    }
    void advance(std::chrono::steady_clock::duration by) { *m_at += by; }

private:
    std::shared_ptr<std::chrono::steady_clock::time_point> m_at =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::hours(1));
};
