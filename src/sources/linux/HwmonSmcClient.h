#pragma once

#include "RootedFs.h"
#include "sys_class_hwmon.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

// Result of a call into the user client: 0 on success, otherwise one of the codes below
// (printed as eight hexadecimal digits by the caller).
using SmcResult = std::uint32_t;
inline constexpr SmcResult kSmcSuccess = 0;
inline constexpr SmcResult kSmcErrorBadArgument = 0xE0010001u; // wrong selector, record size or command
inline constexpr SmcResult kSmcErrorNoConnection = 0xE0010002u; // null connection
inline constexpr SmcResult kSmcErrorNoChip = 0xE0010003u;       // no hwmon chip could be read
// A system error while looking for chips: 0xE0000000 plus the errno.
inline constexpr SmcResult smcResultFromErrno(int error)
{
    return 0xE0000000u | (static_cast<SmcResult>(error) & 0xFFFFu);
}

// The 80-byte key record exchanged in both directions, as byte offsets: the user client
// reads and writes it as bytes, like a driver on the far side of a call would.
namespace SmcRecord {
inline constexpr std::size_t size = 80;
inline constexpr std::size_t key = 0;      // packed key, 4 bytes
inline constexpr std::size_t dataSize = 28; // 4 bytes
inline constexpr std::size_t dataType = 32; // packed type name, 4 bytes
inline constexpr std::size_t command = 42;  // 1 byte
inline constexpr std::size_t index = 44;    // 4 bytes
inline constexpr std::size_t bytes = 48;    // the value, most significant byte first
inline constexpr std::size_t bytesLength = 32;
inline constexpr std::uint32_t selector = 2; // the one call that exchanges key records
inline constexpr std::uint8_t readKeyInfo = 9;
inline constexpr std::uint8_t readBytes = 5;
} // namespace SmcRecord

enum class HwmonFanAttribute { Input, Min, Max, Target };

// Which hwmon temperature input answers which keys. The candidates are the inputs of the
// chips whose name (and device path, when given) match, in chip identity order and then by
// input number, narrowed by label or input number; nth picks one of them. Several rules may
// name the same key: the first whose input reads a value answers it.
struct HwmonTemperatureRule {
    std::vector<std::string> smcKeys;
    std::string chip;   // glob over the chip's name
    std::string device; // glob over the device path; empty: any
    std::string label;  // glob over the input's label; empty: any
    int input = 0;      // N of tempN_input; 0: any
    int nth = 0;        // which of the candidates, from 0
};

// Chips whose fans are numbered, in rule order (a fan is numbered once).
struct HwmonFanRule {
    std::string chip;
    std::string device;
    std::string label; // glob over the fan's label; empty: any
};

// A per-fan key: a format with one %d for the fan number, and the attribute it answers.
struct HwmonFanValueRule {
    std::string smcKeyFormat;
    HwmonFanAttribute attribute = HwmonFanAttribute::Input;
};

struct HwmonKeyMap {
    std::vector<HwmonTemperatureRule> temperatures;
    std::vector<HwmonFanRule> fans;
    std::vector<HwmonFanValueRule> fanValues;
    std::string fanCountKey = "FNum";
};

// What an open asks for: the sys tree and the key map.
struct HwmonSmcService {
    HwmonSmcService(RootedFs sysRoot, HwmonKeyMap keyMap)
        : sys(std::move(sysRoot)), keys(std::move(keyMap)) {}
    RootedFs sys;
    HwmonKeyMap keys;
};

// Packs four key characters, the first in the most significant byte.
std::uint32_t packSmcKey(const char key[4]);

// The user client: answers key records from the hwmon readings taken when it was opened.
// Temperatures come back as "sp78", fan values as "fpe2", the fan count as one unsigned
// byte; a key it does not know answers with data size 0.
class HwmonSmcClient final {
public:
    struct Value {
        std::uint32_t type = 0;
        std::vector<std::uint8_t> bytes;
    };

    HwmonSmcClient(const std::vector<HwmonChip> &chips, const HwmonKeyMap &keys);
    HwmonSmcClient(const HwmonSmcClient &) = delete;
    HwmonSmcClient &operator=(const HwmonSmcClient &) = delete;
    HwmonSmcClient(HwmonSmcClient &&) = default;
    HwmonSmcClient &operator=(HwmonSmcClient &&) = default;

    // The opening steps, apart so the caller can tell which one failed: the class entries
    // to read (0, or the errno as a result), then the client made from them.
    static SmcResult matchingServices(const RootedFs &sys, std::vector<std::string> &services);
    static SmcResult open(const HwmonSmcService &service, const std::vector<std::string> &services,
                          std::unique_ptr<HwmonSmcClient> &client);

    // One exchange of key records through the selector.
    SmcResult callStructMethod(std::uint32_t selector, const void *input, std::size_t inputSize,
                               void *output, std::size_t *outputSize) const;

    const Value *valueForKey(std::uint32_t packedKey) const;
    // Answers key with value from now on, in place of what the readings gave (tests that
    // need exact bytes use it).
    void setValue(std::uint32_t packedKey, Value value) { m_values[packedKey] = std::move(value); }
    int fanCount() const { return m_fanCount; }

    // The encodings, exposed for tests: degrees Celsius to "sp78", revolutions to "fpe2",
    // both saturated to what the two bytes hold.
    static std::vector<std::uint8_t> encodeSp78(double degrees);
    static std::vector<std::uint8_t> encodeFpe2(double rpm);

private:
    void addTemperatures(const std::vector<HwmonChip> &chips, const HwmonKeyMap &keys);
    void addFans(const std::vector<HwmonChip> &chips, const HwmonKeyMap &keys);

    std::map<std::uint32_t, Value> m_values;
    int m_fanCount = 0;
};

} // namespace corvane
