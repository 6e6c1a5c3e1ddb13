#pragma once

#include <QLocale>

namespace corvane::test {

// Sets the default QLocale for one test and puts the previous one back afterwards.
class LocaleGuard final
{
public:
    explicit LocaleGuard(const QLocale &locale) : m_previous(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleGuard() { QLocale::setDefault(m_previous); }
    LocaleGuard(const LocaleGuard &) = delete;
    LocaleGuard &operator=(const LocaleGuard &) = delete;

private:
    QLocale m_previous;
};

} // namespace corvane::test
