#pragma once

#include <QString>

class TopMonitor;

// What the status menu's process actions do on this desktop: bring an application's
// windows to the front, reveal its program in the file manager, ask it to quit politely,
// relaunch it, and force it to quit as the user or as administrator.
class ProcessActions {
public:
    explicit ProcessActions(TopMonitor &monitor);
    virtual ~ProcessActions();
    ProcessActions(const ProcessActions &) = delete;
    ProcessActions &operator=(const ProcessActions &) = delete;

    TopMonitor &monitor() const { return m_monitor; }

private:
    TopMonitor &m_monitor;
};
