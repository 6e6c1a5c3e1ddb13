// Every parse function of the kernel-file readers, each given the whole input as the content
// of its file: /proc/stat, /proc/PID/stat, status and comm, meminfo, loadavg, uptime,
// /proc/diskstats, /proc/net/snmp and the single-value attributes of /sys/class/net,
// /sys/class/power_supply, /sys/block and /sys/class/hwmon; and the field helpers they share.
//
// Checked beyond "no crash": core numbers stay in the range the readers allow; text handed
// back in place (comm, load figures) lies inside the input; a disk name from diskstats never
// becomes a /sys/block name that could leave the folder; an attribute file name that parses
// has all three parts.

#include "FuzzSupport.h"

#include "proc_diskstats.h"
#include "proc_loadavg.h"
#include "proc_meminfo.h"
#include "proc_net_snmp.h"
#include "proc_pid_comm.h"
#include "proc_pid_stat.h"
#include "proc_pid_status.h"
#include "proc_stat.h"
#include "proc_uptime.h"
#include "sys_class_hwmon.h"
#include "sys_class_net.h"
#include "sys_class_power_supply.h"
#include "text_fields.h"

using namespace corvane;
using namespace corvane::linux_sources;

namespace {

bool inside(std::string_view part, std::string_view whole)
{
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    for (const CoreTicks &core : parseProcStat(text))
        FUZZ_CHECK(core.cpu >= 0 && core.cpu <= (1 << 20), "core number %d", core.cpu);
    if (const auto total = parseProcStatTotal(text))
        FUZZ_CHECK(total->cpu == -1, "aggregate line read as core %d", total->cpu);

    if (const auto stat = parseProcPidStat(text)) {
        FUZZ_CHECK(stat->pid >= 0 && stat->pid <= INT32_MAX, "PID %lld", static_cast<long long>(stat->pid));
        FUZZ_CHECK(inside(stat->comm, text), "comm points outside the line");
        FUZZ_CHECK(parseProcPidStatComm(text) == stat->comm, "the comm alone differs from the line's");
    }
    FUZZ_CHECK(inside(parseProcPidComm(text), text), "comm points outside the file");
    parseProcPidStatus(text);
    parseProcMeminfo(text);
    if (const auto load = parseProcLoadavg(text))
        FUZZ_CHECK(inside(load->one, text) && inside(load->five, text) && inside(load->fifteen, text),
                   "load figures point outside the file");
    if (const auto uptime = parseProcUptime(text))
        FUZZ_CHECK(*uptime >= 0, "uptime %f", *uptime);
    std::string_view number = text;
    if (text_fields::takeUnsigned(number))
        FUZZ_CHECK(number.size() < text.size(), "a number was taken without moving past it");
    if (const auto field = text_fields::keyAndValue(text))
        FUZZ_CHECK(inside(field->first, text) && inside(field->second, text), "key or value outside the line");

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
