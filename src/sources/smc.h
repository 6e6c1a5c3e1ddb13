#pragma once

// The SMC client: open a connection to the user client, read four-character keys (size,
// type and up to 32 data bytes), decode temperatures ("sp78"), fan speeds ("fpe2") and
// small counts, close. It only reads. Plain functions, no Qt.

#include "HwmonSmcClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A connection handle; null before a successful open, and after a failed one, so every
// read then fails and the close is harmless.
using SMCConnection = corvane::HwmonSmcClient *;
using SMCResult = corvane::SmcResult;

typedef char SMCBytes_t[32];

// The record exchanged with the user client, once as input and once as output of a call.
// Multi-byte fields in host order; the data bytes most significant first.
struct SMCKeyRecord {
    std::uint32_t key;
    unsigned char reserved0[24];
    std::uint32_t dataSize;
    std::uint32_t dataType;
    unsigned char reserved1[6];
    std::uint8_t command;
    unsigned char reserved2;
    std::uint32_t index;
    SMCBytes_t bytes;
};
static_assert(sizeof(SMCKeyRecord) == corvane::SmcRecord::size);
static_assert(offsetof(SMCKeyRecord, key) == corvane::SmcRecord::key);
static_assert(offsetof(SMCKeyRecord, dataSize) == corvane::SmcRecord::dataSize);
static_assert(offsetof(SMCKeyRecord, dataType) == corvane::SmcRecord::dataType);
static_assert(offsetof(SMCKeyRecord, command) == corvane::SmcRecord::command);
static_assert(offsetof(SMCKeyRecord, index) == corvane::SmcRecord::index);
static_assert(offsetof(SMCKeyRecord, bytes) == corvane::SmcRecord::bytes);

// One read's result.
struct SMCValue {
    char key[5];           // not filled by a read
    std::uint32_t dataSize; // meaningful data bytes
    char dataType[5];      // type name, e.g. "sp78"
    SMCBytes_t bytes;      // most significant byte first
};

inline constexpr std::uint32_t kSMCSelector = corvane::SmcRecord::selector;
inline constexpr std::uint8_t kSMCReadKeyInfo = corvane::SmcRecord::readKeyInfo;
inline constexpr std::uint8_t kSMCReadBytes = corvane::SmcRecord::readBytes;

// Where the open failures are printed; standard output unless set (the headless mode, whose
// standard output is JSON, sends them to standard error). Null restores standard output.
void SMCSetMessageStream(std::FILE *stream);
std::FILE *SMCMessageStream();

// 0 on success with the connection in *conn; 1 on any failure, with a message.
int SMCOpen(SMCConnection *conn, const corvane::HwmonSmcService &service);
// Releases the connection (the caller drops its handle); an error result for a null one.
SMCResult SMCClose(SMCConnection conn);
// One exchange of key records through the selector index; the output's size is set to 80.
SMCResult SMCCall(SMCConnection conn, std::uint32_t index, const SMCKeyRecord *inputStructure,
                  SMCKeyRecord *outputStructure);
// Key information, then the bytes; 0 on success. key is read as four characters (a shorter
// string is padded with zeros).
SMCResult SMCReadKey(const char *key, SMCValue *val, SMCConnection conn);
// Degrees Celsius; 0.0 when the key yields no "sp78" value.
double SMCGetTemperature(const char *key, SMCConnection conn);

// Key and type-name packing: four characters, the first in the most significant byte.
std::uint32_t SMCPackKey(const char *key);
// Four characters and a terminating zero into str (five bytes).
void SMCTypeName(char *str, std::uint32_t type);

// Unsigned integer over the first size data bytes. Base 16: big-endian. Any other base:
// only the last byte counts (the fan count is read so, with base 10).
std::uint32_t _strtoul(const char *str, int size, int base);
// Unsigned fixed point with e fraction bits over the first size data bytes ("fpe2": e = 2).
float _strtof(const char *str, int size, int e);
