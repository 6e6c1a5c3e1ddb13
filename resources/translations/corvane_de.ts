<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<!-- Context "Localizable": menu and message texts; "Temperature": sensor names.
     Keys that are formats keep their placeholders in the same order. -->
<context>
    <name>Localizable</name>
    <message>
        <source>Usage</source>
        <translation>Auslastung</translation>
    </message>
    <message>
        <source>Settings could not be saved: %@</source>
        <translation>Die Einstellungen konnten nicht gespeichert werden: %@</translation>
    </message>
    <message>
        <source>Width on menubar</source>
        <translation>Breite in der Menüleiste</translation>
    </message>
    <message>
        <source>InByte</source>
        <translation>Ein</translation>
    </message>
    <message>
        <source>OutByte</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>DiskRead</source>
        <translation>Lesen</translation>
    </message>
    <message>
        <source>DiskWrite</source>
        <translation>Schreiben</translation>
    </message>
    <message>
        <source>Full</source>
        <translation>Voll</translation>
    </message>
    <message>
        <source>TitleOption_1</source>
        <translation>CPU-Auslastung</translation>
    </message>
    <message>
        <source>TitleOption_2</source>
        <translation>Netzwerk eingehend</translation>
    </message>
    <message>
        <source>TitleOption_3</source>
        <translation>Netzwerk ausgehend</translation>
    </message>
    <message>
        <source>TitleOption_4</source>
        <translation>Akku</translation>
    </message>
    <message>
        <source>TitleOption_5</source>
        <translation>Datenträger lesen</translation>
    </message>
    <message>
        <source>TitleOption_6</source>
        <translation>Datenträger schreiben</translation>
    </message>
    <message>
        <source>TitleOption_7</source>
        <translation>Werte abwechselnd</translation>
    </message>
    <message>
        <source>TitleOption_8</source>
        <translation>Prozesssymbol</translation>
    </message>
    <message>
        <source>TitleOption_9</source>
        <translation>Aktivster Prozess</translation>
    </message>
    <message>
        <source>TitleOption_10</source>
        <translation>CPU-Temperatur</translation>
    </message>
    <message>
        <source>TitleOption_11</source>
        <translation>Lüfterdrehzahl</translation>
    </message>
    <message>
        <source>Preference</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Check Memory</source>
        <translation>Speicher erfassen</translation>
    </message>
    <message>
        <source>Sort by Memory</source>
        <translation>Nach Speicher sortieren</translation>
    </message>
    <message>
        <source>Top Title</source>
        <translation>Titel in der Leiste</translation>
    </message>
    <message>
        <source>Refresh Time</source>
        <translation>Aktualisierungsintervall</translation>
    </message>
    <message>
        <source>Max of List</source>
        <translation>Länge der Prozessliste</translation>
    </message>
    <message>
        <source>Max of Network</source>
        <translation>Länge der Netzwerkliste</translation>
    </message>
    <message>
        <source>Show Icon</source>
        <translation>Symbole anzeigen</translation>
    </message>
    <message>
        <source>In Fahrenheit</source>
        <translation>In Fahrenheit</translation>
    </message>
    <message>
        <source>Auto Launch When Mac Starts up</source>
        <translation>Bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Show Manual</source>
        <translation>Handbuch anzeigen</translation>
    </message>
    <message>
        <source>Auto launch could not be switched on</source>
        <translation>Der Start bei der Anmeldung konnte nicht eingeschaltet werden</translation>
    </message>
    <message>
        <source>Auto launch could not be switched off</source>
        <translation>Der Start bei der Anmeldung konnte nicht ausgeschaltet werden</translation>
    </message>
    <message>
        <source> Second</source>
        <translation> Sekunde</translation>
    </message>
    <message>
        <source> Seconds</source>
        <translation> Sekunden</translation>
    </message>
    <message>
        <source>The editting data of this process may be lost</source>
        <translation>Ungesicherte Daten dieses Prozesses können verloren gehen</translation>
    </message>
    <message>
        <source>First of all, please try quit the app normally.</source>
        <translation>Bitte versuchen Sie zuerst, das Programm normal zu beenden.</translation>
    </message>
    <message>
        <source>First of all, please try quit the app with normal procedure.</source>
        <translation>Bitte versuchen Sie zuerst, das Programm auf dem üblichen Weg zu beenden.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Force Quit</source>
        <translation>Sofort beenden</translation>
    </message>
    <message>
        <source>Force Quit as root</source>
        <translation>Als root sofort beenden</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Show in Finder</source>
        <translation>Im Dateimanager zeigen</translation>
    </message>
    <message>
        <source>Show Graph</source>
        <translation>Verlauf anzeigen</translation>
    </message>
    <message>
        <source>Hide Graph</source>
        <translation>Verläufe ausblenden</translation>
    </message>
    <message>
        <source>Other Network Activities</source>
        <translation>Weitere Netzwerkaktivitäten</translation>
    </message>
    <message>
        <source>More Processes</source>
        <translation>Weitere Prozesse</translation>
    </message>
    <message>
        <source>Network In: %@/sec</source>
        <translation>Netzwerk ein: %@/s</translation>
    </message>
    <message>
        <source>Network Out: %@/sec</source>
        <translation>Netzwerk aus: %@/s</translation>
    </message>
    <message>
        <source> Disk Read: %@/sec</source>
        <translation>Datenträger lesen: %@/s</translation>
    </message>
    <message>
        <source>Disk Write: %@/sec</source>
        <translation>Datenträger schreiben: %@/s</translation>
    </message>
    <message>
        <source>PID</source>
        <translation>PID</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>CPUTime</source>
        <translation>CPU-Zeit</translation>
    </message>
    <message>
        <source>Thread</source>
        <translation>Threads</translation>
    </message>
    <message>
        <source>RealMemorySize</source>
        <translation>Belegter Speicher</translation>
    </message>
    <message>
        <source>TotalMemorySize</source>
        <translation>Gesamter Speicher</translation>
    </message>
    <message>
        <source>PageIns</source>
        <translation>Eingelagerte Seiten</translation>
    </message>
    <message>
        <source>MachMessageSent</source>
        <translation>Gesendete Nachrichten</translation>
    </message>
    <message>
        <source>MachMessageRecieve</source>
        <translation>Empfangene Nachrichten</translation>
    </message>
    <message>
        <source>UNIXSystemCall</source>
        <translation>UNIX-Systemaufrufe</translation>
    </message>
    <message>
        <source>MachSystemCall</source>
        <translation>Mach-Systemaufrufe</translation>
    </message>
    <message>
        <source>EnergyUsage</source>
        <translation>Energieverbrauch</translation>
    </message>
    <message>
        <source>AverageValue</source>
        <translation>Durchschnitt</translation>
    </message>
    <message>
        <source>MaxValue</source>
        <translation>Maximum</translation>
    </message>
    <message>
        <source>MinValue</source>
        <translation>Minimum</translation>
    </message>
    <message>
        <source>CPU Average: %.1f%%</source>
        <translation>CPU-Durchschnitt: %.1f%%</translation>
    </message>
    <message>
        <source>Energy Consumption: %.1f%%</source>
        <translation>Energieverbrauch: %.1f%%</translation>
    </message>
    <message>
        <source>System Memory</source>
        <translation>Arbeitsspeicher</translation>
    </message>
    <message>
        <source>free</source>
        <translation>Frei: %@ (%.1f%%)</translation>
    </message>
    <message>
        <source>wired</source>
        <translation>Fest belegt: %@ (%.1f%%)</translation>
    </message>
    <message>
        <source>active</source>
        <translation>Aktiv: %@ (%.1f%%)</translation>
    </message>
    <message>
        <source>inactive</source>
        <translation>Inaktiv: %@ (%.1f%%)</translation>
    </message>
    <message>
        <source>Disk #%d</source>
        <translation>Datenträger #%d</translation>
    </message>
    <message>
        <source>Disk Read / Write</source>
        <translation>Lesen / Schreiben</translation>
    </message>
    <message>
        <source>Disk Menu Label0</source>
        <translation>Geschwindigkeit: %@/s / %@/s</translation>
    </message>
    <message>
        <source>Disk Menu Label2</source>
        <translation>Gesamt: %@ / %@</translation>
    </message>
    <message>
        <source>Disk Menu Label4</source>
        <translation>Vorgänge: %@ / %@</translation>
    </message>
    <message>
        <source>Disk Menu Label6</source>
        <translation>Fehler: %@ / %@</translation>
    </message>
    <message>
        <source>Disk Menu Label8</source>
        <translation>Wiederholungen: %@ / %@</translation>
    </message>
    <message>
        <source>Disk Menu Label10</source>
        <translation>Zeit: %@ ms / %@ ms</translation>
    </message>
    <message>
        <source>Disk Menu Label12</source>
        <translation>Latenz: %@ / %@</translation>
    </message>
    <message>
        <source>Battery is charged</source>
        <translation>Akku ist geladen</translation>
    </message>
    <message>
        <source>Charging: </source>
        <translation>Wird geladen: %.1f%%</translation>
    </message>
    <message>
        <source>Battery: </source>
        <translation>Akku: %.1f%%</translation>
    </message>
    <message>
        <source> Voltage:%dmV</source>
        <translation> Spannung:%dmV</translation>
    </message>
    <message>
        <source>Amperage:%dmA</source>
        <translation>Stromstärke:%dmA</translation>
    </message>
    <message>
        <source>Cycle Count:%d</source>
        <translation>Ladezyklen:%d</translation>
    </message>
    <message>
        <source>Fan: %.0fRPM</source>
        <translation>Lüfter: %.0f U/min</translation>
    </message>
    <message>
        <source>Fan #%d: %.0fRPM</source>
        <translation>Lüfter #%d: %.0f U/min</translation>
    </message>
    <message>
        <source>RPM</source>
        <translation>U/min</translation>
    </message>
    <message>
        <source>ActualSpeed_MenuTitle</source>
        <translation>Aktuelle Drehzahl: %.0f U/min</translation>
    </message>
    <message>
        <source>MinimumSpeed_MenuTitle</source>
        <translation>Minimale Drehzahl: %.0f U/min</translation>
    </message>
    <message>
        <source>MaximumSpeed_MenuTitle</source>
        <translation>Maximale Drehzahl: %.0f U/min</translation>
    </message>
    <message>
        <source>TargetSpeed_MenuTitle</source>
        <translation>Zieldrehzahl: %.0f U/min</translation>
    </message>
    <message>
        <source>SafeSpeed_MenuTitle</source>
        <translation>Sichere Drehzahl: %.0f U/min</translation>
    </message>
    <message>
        <source>Detailed Information</source>
        <translation>Detaillierte Informationen</translation>
    </message>
    <message>
        <source>CPUTotalUsage</source>
        <translation>CPU-Gesamtauslastung</translation>
    </message>
    <message>
        <source>NetworkInMinuteStats</source>
        <translation>Netzwerk eingehend</translation>
    </message>
    <message>
        <source>NetworkOutMinuteStats</source>
        <translation>Netzwerk ausgehend</translation>
    </message>
    <message>
        <source>FanAverage</source>
        <translation>Lüfter-Durchschnitt</translation>
    </message>
    <message>
        <source>Alerts…</source>
        <translation>Warnungen…</translation>
    </message>
    <message>
        <source>Alerts</source>
        <translation>Warnungen</translation>
    </message>
    <message>
        <source>Show graph</source>
        <translation>Graph zeigen</translation>
    </message>
    <message>
        <source>%1 %2 %3 for %4</source>
        <translation>%1 %2 %3 seit %4</translation>
    </message>
    <message>
        <source>above</source>
        <translation>über</translation>
    </message>
    <message>
        <source>below</source>
        <translation>unter</translation>
    </message>
    <message>
        <source>%1 back to normal</source>
        <translation>%1 wieder normal</translation>
    </message>
    <message>
        <source>Now %1</source>
        <translation>Jetzt %1</translation>
    </message>
    <message>
        <source>Network in</source>
        <translation>Netzwerk ein</translation>
    </message>
    <message>
        <source>Network out</source>
        <translation>Netzwerk aus</translation>
    </message>
    <message>
        <source>Not used: %1</source>
        <translation>Nicht verwendet: %1</translation>
    </message>
    <message>
        <source>No such reading on this machine</source>
        <translation>Diesen Messwert hat dieses Gerät nicht</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Fired</source>
        <translation>Ausgelöst</translation>
    </message>
    <message>
        <source>Watching</source>
        <translation>Wird beobachtet</translation>
    </message>
</context>
<context>
    <name>Temperature</name>
    <message>
        <source>Temperature</source>
        <translation>Temperatur</translation>
    </message>
    <message>
        <source>CPU Die</source>
        <translation>CPU-Chip</translation>
    </message>
    <message>
        <source>CPU Proximity</source>
        <translation>CPU-Umgebung</translation>
    </message>
    <message>
        <source>CPU Core 1</source>
        <translation>CPU-Kern 1</translation>
    </message>
    <message>
        <source>CPU Core 2</source>
        <translation>CPU-Kern 2</translation>
    </message>
    <message>
        <source>CPU Core 3</source>
        <translation>CPU-Kern 3</translation>
    </message>
    <message>
        <source>CPU Core 4</source>
        <translation>CPU-Kern 4</translation>
    </message>
    <message>
        <source>CPU Core 5</source>
        <translation>CPU-Kern 5</translation>
    </message>
    <message>
        <source>CPU Core 6</source>
        <translation>CPU-Kern 6</translation>
    </message>
    <message>
        <source>CPU Core 7</source>
        <translation>CPU-Kern 7</translation>
    </message>
    <message>
        <source>CPU Core 8</source>
        <translation>CPU-Kern 8</translation>
    </message>
    <message>
        <source>GPU Die</source>
        <translation>GPU-Chip</translation>
    </message>
    <message>
        <source>GPU Proximity</source>
        <translation>GPU-Umgebung</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>Arbeitsspeicher</translation>
    </message>
    <message>
        <source>Mainboard</source>
        <translation>Hauptplatine</translation>
    </message>
    <message>
        <source>Battery</source>
        <translation>Akku</translation>
    </message>
    <message>
        <source>Wi-Fi</source>
        <translation>WLAN</translation>
    </message>
    <message>
        <source>NVMe</source>
        <translation>NVMe</translation>
    </message>
    <message>
        <source>CPU Core 9</source>
        <translation>CPU-Kern 9</translation>
    </message>
    <message>
        <source>CPU Core 10</source>
        <translation>CPU-Kern 10</translation>
    </message>
    <message>
        <source>CPU Core 11</source>
        <translation>CPU-Kern 11</translation>
    </message>
    <message>
        <source>CPU Core 12</source>
        <translation>CPU-Kern 12</translation>
    </message>
    <message>
        <source>CPU Core 13</source>
        <translation>CPU-Kern 13</translation>
    </message>
    <message>
        <source>CPU Core 14</source>
        <translation>CPU-Kern 14</translation>
    </message>
    <message>
        <source>CPU Core 15</source>
        <translation>CPU-Kern 15</translation>
    </message>
    <message>
        <source>CPU Core 16</source>
        <translation>CPU-Kern 16</translation>
    </message>
    <message>
        <source>CPU CCD 1</source>
        <translation>CPU-Chiplet 1</translation>
    </message>
    <message>
        <source>CPU CCD 2</source>
        <translation>CPU-Chiplet 2</translation>
    </message>
    <message>
        <source>CPU CCD 3</source>
        <translation>CPU-Chiplet 3</translation>
    </message>
    <message>
        <source>CPU CCD 4</source>
        <translation>CPU-Chiplet 4</translation>
    </message>
    <message>
        <source>CPU CCD 5</source>
        <translation>CPU-Chiplet 5</translation>
    </message>
    <message>
        <source>CPU CCD 6</source>
        <translation>CPU-Chiplet 6</translation>
    </message>
    <message>
        <source>CPU CCD 7</source>
        <translation>CPU-Chiplet 7</translation>
    </message>
    <message>
        <source>CPU CCD 8</source>
        <translation>CPU-Chiplet 8</translation>
    </message>
    <message>
        <source>GPU Junction</source>
        <translation>GPU-Hotspot</translation>
    </message>
    <message>
        <source>GPU Memory</source>
        <translation>GPU-Speicher</translation>
    </message>
    <message>
        <source>Platform Controller Hub</source>
        <translation>Chipsatz (PCH)</translation>
    </message>
    <message>
        <source>NVMe 2</source>
        <translation>NVMe 2</translation>
    </message>
</context>
</TS>
