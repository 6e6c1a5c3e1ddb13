/*
 * A topDictChanged signal from the top monitor drives each write, while the static
 * directoryToUse() picks a directory without needing an instance.
 */
#include "TextfileExport.h"

#include "NettopMonitor.h"
#include "TopMonitor.h"
#include "UserDefaults.h"

#include <cstdio>

TextfileExport::TextfileExport(const QString &directory, const TopMonitor &monitor, const NettopMonitor *netMonitor,
                               QObject *parent)
    : QObject(parent)
    , m_file(directory)
    , m_monitor(monitor)
    , m_netMonitor(netMonitor)
{
    // The net monitor's own updates trigger nothing: its latest dictionary goes out with the next
    // top snapshot, or an empty map when the pointer is null. Having this as context ends the
    // connection with the object.
    connect(&monitor, &TopMonitor::topDictChanged, this, [this] {
        m_file.setFahrenheit(m_monitor.fahrenheit());
        static const QVariantMap none;
        m_file.write(m_monitor.topDict(), m_netMonitor ? m_netMonitor->topDict() : none);
    });
}

std::optional<QString> TextfileExport::directoryToUse(const QString &option, const UserDefaults &defaults)
{
    if (!option.isEmpty())
        return option;
    // A registered default counts too, and a value of only spaces trims to empty, meaning no
    // export.
    const QString stored = defaults.objectForKey(QLatin1String(DirectoryKey)).toString().trimmed();
    if (stored.isEmpty())
        return std::nullopt;
    if (const std::optional<QString> why = PrometheusTextfile::checkDirectory(stored)) {
        std::fprintf(stderr, "corvane: the setting %s is passed over: %s\n", DirectoryKey, qPrintable(*why));
        return std::nullopt;
    }
    return stored;
}
