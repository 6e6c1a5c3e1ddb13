/*
 * Turns hwmon readings into a table of encoded values by packed key and answers key records from
 * that table. A caller lists the class entries with matchingServices, passes them to open, and
 * then exchanges records through callStructMethod. The constructor fills the table, temperatures
 * before fans, and the first value stored for a key stays. Nothing is read again afterwards, so
 * fresh readings need a new open.
 */
#include "HwmonSmcClient.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fnmatch.h>
#include <set>

namespace corvane {

namespace {

bool matches(const std::string &pattern, const std::string &text)
{
    // With no flags set, "*" also matches "/", so a device pattern can span several parts of a
    // path.
    return pattern.empty() || ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

bool chipMatches(const std::string &chipPattern, const std::string &devicePattern, const HwmonChip &chip)
{
    // An empty chip pattern would take every chip by accident; "*" says so on purpose.
    return !chipPattern.empty() && matches(chipPattern, chip.name) && matches(devicePattern, chip.devicePath);
}

// The key for fan number n: the format's one "%d" replaced by n. The format is data, so it
// is never handed to printf.
std::string fanKey(const std::string &format, int n)
{
    // "F%dAc" gives "F3Ac" for fan 3 and the five characters "F12Ac" for fan 12. A format without
    // "%d" gives an empty key; addFans refuses both by their length.
    const size_t at = format.find("%d");
    if (at == std::string::npos)
        return {};
    return format.substr(0, at) + std::to_string(n) + format.substr(at + 2);
}

std::uint32_t packed(const std::string &key)
{
    // A shorter key is filled up with zero bytes and a longer one is cut after four characters.
    char four[4] = {0, 0, 0, 0};
    std::memcpy(four, key.data(), std::min<size_t>(key.size(), 4));
    return packSmcKey(four);
}

std::uint32_t load32(const unsigned char *at)
{
    // Copied instead of read through a cast pointer, because a place in a byte buffer need not be
    // aligned for a 32-bit value. The byte order is the machine's own, as in store32.
    std::uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

void store32(unsigned char *at, std::uint32_t v)
{
    std::memcpy(at, &v, sizeof v);
}

std::optional<long long> attributeOf(const HwmonFan &fan, HwmonFanAttribute attribute)
{
    switch (attribute) {
    case HwmonFanAttribute::Input: return fan.input;
    case HwmonFanAttribute::Min: return fan.min;
    case HwmonFanAttribute::Max: return fan.max;
    case HwmonFanAttribute::Target: return fan.target;
    }
    // Reached only with a value outside the enumeration.
    return std::nullopt;
}

} // namespace

std::uint32_t packSmcKey(const char key[4])
{
    // Bytes are taken unsigned: a character above 0x7F must not borrow from its neighbour.
    std::uint32_t v = 0;
    // "FNum" becomes 0x464E756D.
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(key[i]);
    return v;
}

HwmonSmcClient::HwmonSmcClient(const std::vector<HwmonChip> &chips, const HwmonKeyMap &keys)
{
    addTemperatures(chips, keys);
    addFans(chips, keys);
}

SmcResult HwmonSmcClient::matchingServices(const RootedFs &sys, std::vector<std::string> &services)
{
    const int error = listSysClassHwmon(sys, services);
    return error == 0 ? kSmcSuccess : smcResultFromErrno(error);
}

SmcResult HwmonSmcClient::open(const HwmonSmcService &service, const std::vector<std::string> &services,
                               std::unique_ptr<HwmonSmcClient> &client)
{
    // Cleared first, so a failed open leaves the caller with a null client and not an earlier one.
    client.reset();
    const std::vector<HwmonChip> chips = readHwmonChips(service.sys, services);
    if (chips.empty())
        return kSmcErrorNoChip;
    client = std::make_unique<HwmonSmcClient>(chips, service.keys);
    return kSmcSuccess;
}

// 45.5 degrees become 11648, or 0x2D80, stored as 0x2D and 0x80; -1 becomes 0xFF00.
std::vector<std::uint8_t> HwmonSmcClient::encodeSp78(double degrees)
{
    // Signed, 8 fraction bits.
    const double raw = std::clamp(std::round(degrees * 256.0), -32768.0, 32767.0);
    // The clamp must come first, since converting a double outside the target's range is
    // undefined. Going through the signed type keeps the two's complement bits of negative
    // degrees.
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(raw));
    return {static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits & 0xFF)};
}

// 1200 revolutions become 4800, or 0x12C0, stored as 0x12 and 0xC0. Negative input becomes 0, and
// the highest value is 16383.75.
std::vector<std::uint8_t> HwmonSmcClient::encodeFpe2(double rpm)
{
    // Unsigned, 2 fraction bits.
    const double raw = std::clamp(std::round(rpm * 4.0), 0.0, 65535.0);
    const auto bits = static_cast<std::uint16_t>(raw);
    return {static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits & 0xFF)};
}

void HwmonSmcClient::addTemperatures(const std::vector<HwmonChip> &chips, const HwmonKeyMap &keys)
{
    const std::uint32_t sp78 = packSmcKey("sp78");
    for (const HwmonTemperatureRule &rule : keys.temperatures) {
        if (rule.nth < 0)
            continue;
        // Pointers into chips, which outlives them because they are used only within this call.
        std::vector<const HwmonTemperature *> candidates;
        for (const HwmonChip &chip : chips) {
            if (!chipMatches(rule.chip, rule.device, chip))
                continue;
            for (const HwmonTemperature &t : chip.temperatures)
                if ((rule.input == 0 || t.index == rule.input) && matches(rule.label, t.label))
                    candidates.push_back(&t);
        }
        // With one candidate, nth 1 picks nothing. The rule's keys stay free, so a later rule can
        // still answer them.
        if (static_cast<size_t>(rule.nth) >= candidates.size())
            continue;
        const HwmonTemperature &chosen = *candidates[static_cast<size_t>(rule.nth)];
        // nth is counted over inputs that may have no reading. If the chosen one has none, no
        // neighbour takes its place, but a later rule may.
        if (!chosen.input)
            continue;
        // hwmon gives thousandths of a degree: 45500 is 45.5.
        const Value value{sp78, encodeSp78(static_cast<double>(*chosen.input) / 1000.0)};
        // try_emplace leaves a key alone that an earlier rule has answered, which makes the order
        // of the rules their priority.
        for (const std::string &key : rule.smcKeys)
            m_values.try_emplace(packed(key), value);
    }
}

void HwmonSmcClient::addFans(const std::vector<HwmonChip> &chips, const HwmonKeyMap &keys)
{
    std::vector<const HwmonFan *> numbered;
    // Fans are recognised by address, so one that matches several rules keeps the number it got
    // first.
    std::set<const HwmonFan *> seen;
    for (const HwmonFanRule &rule : keys.fans)
        for (const HwmonChip &chip : chips) {
            if (!chipMatches(rule.chip, rule.device, chip))
                continue;
            for (const HwmonFan &fan : chip.fans)
                if (matches(rule.label, fan.label) && seen.insert(&fan).second)
                    numbered.push_back(&fan);
        }

    // Keys are four characters: a fan whose number makes a longer key cannot be asked for,
    // so it is not counted either (with "F%dAc", fans 0 to 9).
    const auto addressable = [&](int n) {
        for (const HwmonFanValueRule &rule : keys.fanValues)
            if (fanKey(rule.smcKeyFormat, n).size() != 4)
                return false;
        return true;
    };
    const std::uint32_t fpe2 = packSmcKey("fpe2");
    // Stops at the first fan whose keys do not fit, so the numbers in use run from 0 without a gap
    // and the count matches them.
    for (size_t i = 0; i < numbered.size() && addressable(static_cast<int>(i)); ++i) {
        const int n = static_cast<int>(i);
        for (const HwmonFanValueRule &rule : keys.fanValues) {
            // A fan lacking an attribute gets no key for it, yet is still counted below; asking
            // for that key answers with size 0.
            const auto rpm = attributeOf(*numbered[i], rule.attribute);
            if (rpm)
                m_values.try_emplace(packed(fanKey(rule.smcKeyFormat, n)),
                                     Value{fpe2, encodeFpe2(static_cast<double>(*rpm))});
        }
        m_fanCount = n + 1;
    }
    // Stored after the loop because m_fanCount is final only now, and held to 255 because the
    // answer is a single byte.
    if (keys.fanCountKey.size() == 4)
        m_values.try_emplace(packed(keys.fanCountKey),
                             Value{packSmcKey("ui8 "), {static_cast<std::uint8_t>(std::min(m_fanCount, 255))}});
}

const HwmonSmcClient::Value *HwmonSmcClient::valueForKey(std::uint32_t packedKey) const
{
    const auto it = m_values.find(packedKey);
    // The pointer leads into the table; setValue on the same key changes what it points to.
    return it == m_values.end() ? nullptr : &it->second;
}

SmcResult HwmonSmcClient::callStructMethod(std::uint32_t selector, const void *input, std::size_t inputSize,
                                           void *output, std::size_t *outputSize) const
{
    // Everything is checked before the output is touched, so a refused call leaves the caller's
    // buffer and size as they were.
    if (selector != SmcRecord::selector || !input || inputSize != SmcRecord::size || !output || !outputSize
        || *outputSize < SmcRecord::size)
        return kSmcErrorBadArgument;
    unsigned char in[SmcRecord::size];
    std::memcpy(in, input, SmcRecord::size);
    const std::uint8_t command = in[SmcRecord::command];
    if (command != SmcRecord::readKeyInfo && command != SmcRecord::readBytes)
        return kSmcErrorBadArgument;

    const std::uint32_t key = load32(in + SmcRecord::key);
    const Value *value = valueForKey(key);
    // Starts as zeros, so a key that is not in the table answers with size 0 and type 0. That is
    // still a success, and the caller has to look at the size.
    unsigned char out[SmcRecord::size] = {};
    store32(out + SmcRecord::key, key);
    if (command == SmcRecord::readKeyInfo) {
        if (value) {
            store32(out + SmcRecord::dataSize, static_cast<std::uint32_t>(value->bytes.size()));
            store32(out + SmcRecord::dataType, value->type);
        }
    } else {
        const std::uint32_t asked = load32(in + SmcRecord::dataSize);
        // The least of what was asked, what the value has and what the field holds: asking for 1
        // byte of a two-byte value brings only its most significant byte, asking for 32 brings
        // both.
        const size_t n = value ? std::min({static_cast<size_t>(asked), value->bytes.size(), SmcRecord::bytesLength}) : 0;
        store32(out + SmcRecord::dataSize, static_cast<std::uint32_t>(n));
        if (n > 0)
            std::memcpy(out + SmcRecord::bytes, value->bytes.data(), n);
    }
    // Written in one go at the end from a local copy, so input and output may be the same buffer.
    std::memcpy(output, out, SmcRecord::size);
    *outputSize = SmcRecord::size;
    return kSmcSuccess;
}

} // namespace corvane
