<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<!-- English texts are their keys; this table holds only the keys that are formats or
     identifiers (such as InByte and TitleOption_1), which need a text of their own, and the
     keys kept for lookups and stored settings whose words fit another platform. -->
<context>
    <name>Localizable</name>
    <message>
        <source>InByte</source>
        <translation>In</translation>
    </message>
    <message>
        <source>OutByte</source>
        <translation>Out</translation>
    </message>
    <message>
        <source>DiskRead</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>DiskWrite</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>TitleOption_1</source>
        <translation>CPU Usage</translation>
    </message>
    <message>
        <source>TitleOption_2</source>
        <translation>Network In</translation>
    </message>
    <message>
        <source>TitleOption_3</source>
        <translation>Network Out</translation>
    </message>
    <message>
        <source>TitleOption_4</source>
        <translation>Battery</translation>
    </message>
    <message>
        <source>TitleOption_5</source>
        <translation>Disk Read</translation>
    </message>
    <message>
        <source>TitleOption_6</source>
        <translation>Disk Write</translation>
    </message>
    <message>
        <source>TitleOption_7</source>
        <translation>Alternate Readings</translation>
    </message>
    <message>
        <source>TitleOption_8</source>
        <translation>Process Icon</translation>
    </message>
    <message>
        <source>TitleOption_9</source>
        <translation>Busiest Process</translation>
    </message>
    <message>
        <source>TitleOption_10</source>
        <translation>CPU Temperature</translation>
    </message>
    <message>
        <source>TitleOption_11</source>
        <translation>Fan Speed</translation>
    </message>
    <message>
        <source>free</source>
        <translation>Free: %@ (%.1f%%)</translation>
    </message>
    <message>
        <source>wired</source>
        <translation>Wired: %@ (%.1f%%)</translation>
    </message>
    <message>
        <source>active</source>
        <translation>Active: %@ (%.1f%%)</translation>
    </message>
    <message>
        <source>inactive</source>
        <translation>Inactive: %@ (%.1f%%)</translation>
    </message>
    <message>
        <source>Disk Menu Label0</source>
        <translation>Speed: %@/sec / %@/sec</translation>
    </message>
    <message>
        <source>Disk Menu Label2</source>
        <translation>Total: %@ / %@</translation>
    </message>
    <message>
        <source>Disk Menu Label4</source>
        <translation>Operations: %@ / %@</translation>
    </message>
    <message>
        <source>Disk Menu Label6</source>
        <translation>Errors: %@ / %@</translation>
    </message>
    <message>
        <source>Disk Menu Label8</source>
        <translation>Retries: %@ / %@</translation>
    </message>
    <message>
        <source>Disk Menu Label10</source>
        <translation>Time: %@ ms / %@ ms</translation>
    </message>
    <message>
        <source>Disk Menu Label12</source>
        <translation>Latency: %@ / %@</translation>
    </message>
    <message>
        <source>Charging: </source>
        <translation>Charging: %.1f%%</translation>
    </message>
    <message>
        <source>Battery: </source>
        <translation>Battery: %.1f%%</translation>
    </message>
    <message>
        <source>ActualSpeed_MenuTitle</source>
        <translation>Actual Speed: %.0fRPM</translation>
    </message>
    <message>
        <source>MinimumSpeed_MenuTitle</source>
        <translation>Minimum Speed: %.0fRPM</translation>
    </message>
    <message>
        <source>MaximumSpeed_MenuTitle</source>
        <translation>Maximum Speed: %.0fRPM</translation>
    </message>
    <message>
        <source>TargetSpeed_MenuTitle</source>
        <translation>Target Speed: %.0fRPM</translation>
    </message>
    <message>
        <source>SafeSpeed_MenuTitle</source>
        <translation>Safe Speed: %.0fRPM</translation>
    </message>
    <message>
        <source>Show in Finder</source>
        <translation>Show in File Manager</translation>
    </message>
    <message>
        <source>Auto Launch When Mac Starts up</source>
        <translation>Start at Login</translation>
    </message>
</context>
<context>
    <name>Temperature</name>
    <message>
        <source>Temperature</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>CPU Die</source>
        <translation>CPU Die</translation>
    </message>
    <message>
        <source>CPU Proximity</source>
        <translation>CPU Proximity</translation>
    </message>
    <message>
        <source>CPU Core 1</source>
        <translation>CPU Core 1</translation>
    </message>
    <message>
        <source>CPU Core 2</source>
        <translation>CPU Core 2</translation>
    </message>
    <message>
        <source>CPU Core 3</source>
        <translation>CPU Core 3</translation>
    </message>
    <message>
        <source>CPU Core 4</source>
        <translation>CPU Core 4</translation>
    </message>
    <message>
        <source>CPU Core 5</source>
        <translation>CPU Core 5</translation>
    </message>
    <message>
        <source>CPU Core 6</source>
        <translation>CPU Core 6</translation>
    </message>
    <message>
        <source>CPU Core 7</source>
        <translation>CPU Core 7</translation>
    </message>
    <message>
        <source>CPU Core 8</source>
        <translation>CPU Core 8</translation>
    </message>
    <message>
        <source>CPU Core 9</source>
        <translation>CPU Core 9</translation>
    </message>
    <message>
        <source>CPU Core 10</source>
        <translation>CPU Core 10</translation>
    </message>
    <message>
        <source>CPU Core 11</source>
        <translation>CPU Core 11</translation>
    </message>
    <message>
        <source>CPU Core 12</source>
        <translation>CPU Core 12</translation>
    </message>
    <message>
        <source>CPU Core 13</source>
        <translation>CPU Core 13</translation>
    </message>
    <message>
        <source>CPU Core 14</source>
        <translation>CPU Core 14</translation>
    </message>
    <message>
        <source>CPU Core 15</source>
        <translation>CPU Core 15</translation>
    </message>
    <message>
        <source>CPU Core 16</source>
        <translation>CPU Core 16</translation>
    </message>
    <message>
        <source>CPU CCD 1</source>
        <translation>CPU CCD 1</translation>
    </message>
    <message>
        <source>CPU CCD 2</source>
        <translation>CPU CCD 2</translation>
    </message>
    <message>
        <source>CPU CCD 3</source>
        <translation>CPU CCD 3</translation>
    </message>
    <message>
        <source>CPU CCD 4</source>
        <translation>CPU CCD 4</translation>
    </message>
    <message>
        <source>CPU CCD 5</source>
        <translation>CPU CCD 5</translation>
    </message>
    <message>
        <source>CPU CCD 6</source>
        <translation>CPU CCD 6</translation>
    </message>
    <message>
        <source>CPU CCD 7</source>
        <translation>CPU CCD 7</translation>
    </message>
    <message>
        <source>CPU CCD 8</source>
        <translation>CPU CCD 8</translation>
    </message>
    <message>
        <source>GPU Die</source>
        <translation>GPU Die</translation>
    </message>
    <message>
        <source>GPU Junction</source>
        <translation>GPU Junction</translation>
    </message>
    <message>
        <source>GPU Memory</source>
        <translation>GPU Memory</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>Memory</translation>
    </message>
    <message>
        <source>Mainboard</source>
        <translation>Mainboard</translation>
    </message>
    <message>
        <source>Platform Controller Hub</source>
        <translation>Platform Controller Hub</translation>
    </message>
    <message>
        <source>NVMe</source>
        <translation>NVMe</translation>
    </message>
    <message>
        <source>NVMe 2</source>
        <translation>NVMe 2</translation>
    </message>
    <message>
        <source>Battery</source>
        <translation>Battery</translation>
    </message>
    <message>
        <source>Wi-Fi</source>
        <translation>Wi-Fi</translation>
    </message>
</context>
</TS>
