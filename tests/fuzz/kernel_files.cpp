// Every parse function of the engine's kernel-file readers, each given the whole input as
// the content of its file: /proc/stat, /proc/diskstats, /proc/net/snmp and the single-value
// attributes of /sys/class/net, /sys/class/power_supply, /sys/block and /sys/class/hwmon.
//
// Checked beyond "no crash": core numbers stay in the range the readers allow; a disk name
// from diskstats never becomes a /sys/block name that could leave the folder; an attribute
// file name that parses has all three parts.

#include "FuzzSupport.h"

#include "proc_diskstats.h"
#include "proc_net_snmp.h"
#include "proc_stat.h"
#include "sys_class_hwmon.h"
#include "sys_class_net.h"
#include "sys_class_power_supply.h"

using namespace corvane;
using namespace corvane::linux_sources;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    for (const CoreTicks &core : parseProcStat(text))
        FUZZ_CHECK(core.cpu >= 0 && core.cpu <= (1 << 20), "core number %d", core.cpu);

    for (const DiskStats &disk : parseProcDiskstats(text)) {
        FUZZ_CHECK(!disk.name.empty(), "a disk without a name");
        const std::string name = sysBlockName(disk.name);
        FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\0') == std::string::npos && name != "."
                       && name != "..",
                   "disk '%s' maps to the /sys/block name '%s'", disk.name.c_str(), name.c_str());
    }
    // Names of any bytes, not only what a diskstats field can hold.
    const std::string blockName = sysBlockName(text);
    FUZZ_CHECK(blockName.find('/') == std::string::npos && blockName.find('\0') == std::string::npos
                   && blockName != "." && blockName != "..",
               "a name maps to the /sys/block name '%s'", blockName.c_str());
    parseRotational(text);

    parseProcNetSnmp(text);

    parseSysfsUnsigned(text);
    parseInterfaceFlags(text);
    parseOperstate(text);
    parseHasLinkAddress(text);
    parseSysfsSigned(text);
    parseSysfsText(text);

    parseHwmonValue(text);
    parseHwmonText(text);
    if (const auto attribute = parseHwmonAttributeName(text))
        FUZZ_CHECK(!attribute->type.empty() && !attribute->item.empty() && attribute->index >= 0,
                   "attribute name split into '%.*s' %d '%.*s'", static_cast<int>(attribute->type.size()),
                   attribute->type.data(), attribute->index, static_cast<int>(attribute->item.size()),
                   attribute->item.data());
    return 0;
}
