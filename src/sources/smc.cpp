#include "smc.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::FILE *g_messageStream = nullptr;
// The opening is retried at every reading; a message is repeated only after another one
// came in between, so a machine without sensors does not fill its log every few seconds.
std::string g_lastMessage;

void emitMessage(const std::string &text)
{
    if (text == g_lastMessage)
        return;
    g_lastMessage = text;
    std::FILE *out = SMCMessageStream();
    std::fputs(text.c_str(), out);
    std::fflush(out);
}

// Data sizes come from the other side of a call: never read past the 32 data bytes.
int boundedSize(int size)
{
    return size < 0 ? 0 : std::min<int>(size, static_cast<int>(sizeof(SMCBytes_t)));
}

void message(const char *format, SMCResult result)
{
    char text[96];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(result));
    emitMessage(text);
}

} // namespace

void SMCSetMessageStream(std::FILE *stream)
{
    g_messageStream = stream;
    g_lastMessage.clear();
}

std::FILE *SMCMessageStream()
{
    return g_messageStream ? g_messageStream : stdout;
}

int SMCOpen(SMCConnection *conn, const corvane::HwmonSmcService &service)
{
    std::vector<std::string> services;
    SMCResult result = corvane::HwmonSmcClient::matchingServices(service.sys, services);
    if (result != corvane::kSmcSuccess) {
        message("Error: IOServiceGetMatchingServices() = %08x\n", result);
        return 1;
    }
    if (services.empty()) {
        emitMessage("Error: no SMC found\n");
        return 1;
    }
    std::unique_ptr<corvane::HwmonSmcClient> client;
    result = corvane::HwmonSmcClient::open(service, services, client);
    if (result != corvane::kSmcSuccess) {
        message("Error: IOServiceOpen() = %08x\n", result);
        return 1;
    }
    *conn = client.release();
    g_lastMessage.clear();
    return 0;
}

SMCResult SMCClose(SMCConnection conn)
{
    if (!conn)
        return corvane::kSmcErrorNoConnection;
    delete conn;
    return corvane::kSmcSuccess;
}

SMCResult SMCCall(SMCConnection conn, std::uint32_t index, const SMCKeyRecord *inputStructure,
                  SMCKeyRecord *outputStructure)
{
    if (!conn)
        return corvane::kSmcErrorNoConnection;
    std::size_t outputSize = sizeof(SMCKeyRecord);
    return conn->callStructMethod(index, inputStructure, sizeof(SMCKeyRecord), outputStructure, &outputSize);
}

SMCResult SMCReadKey(const char *key, SMCValue *val, SMCConnection conn)
{
    SMCKeyRecord inputStructure;
    SMCKeyRecord outputStructure;
    std::memset(&inputStructure, 0, sizeof inputStructure);
    std::memset(&outputStructure, 0, sizeof outputStructure);
    std::memset(val, 0, sizeof *val);

    inputStructure.key = SMCPackKey(key);
    inputStructure.command = kSMCReadKeyInfo;
    SMCResult result = SMCCall(conn, kSMCSelector, &inputStructure, &outputStructure);
    if (result != corvane::kSmcSuccess)
        return result;

    val->dataSize = outputStructure.dataSize;
    SMCTypeName(val->dataType, outputStructure.dataType);
    inputStructure.dataSize = val->dataSize;
    inputStructure.command = kSMCReadBytes;

    result = SMCCall(conn, kSMCSelector, &inputStructure, &outputStructure);
    if (result != corvane::kSmcSuccess)
        return result;

    std::memcpy(val->bytes, outputStructure.bytes, sizeof(val->bytes));
    return corvane::kSmcSuccess;
}

double SMCGetTemperature(const char *key, SMCConnection conn)
{
    SMCValue val;
    const SMCResult result = SMCReadKey(key, &val, conn);
    if (result != corvane::kSmcSuccess || val.dataSize == 0 || std::strcmp(val.dataType, "sp78") != 0)
        return 0.0;
    // Signed 16 bits from the first two bytes, the second one unsigned; the shift keeps the sign.
    const int high = static_cast<signed char>(val.bytes[0]);
    const int low = static_cast<unsigned char>(val.bytes[1]);
    const int raw = high * 256 + low;
    return static_cast<double>(raw >> 2) * 0.015625;
}

std::uint32_t SMCPackKey(const char *key)
{
    // Exactly four characters; a shorter key ends at its terminator and is padded with zeros
    // instead of being read past its end.
    char four[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && key && key[i]; ++i)
        four[i] = key[i];
    return corvane::packSmcKey(four);
}

void SMCTypeName(char *str, std::uint32_t type)
{
    str[0] = static_cast<char>((type >> 24) & 0xFF);
    str[1] = static_cast<char>((type >> 16) & 0xFF);
    str[2] = static_cast<char>((type >> 8) & 0xFF);
    str[3] = static_cast<char>(type & 0xFF);
    str[4] = '\0';
}

std::uint32_t _strtoul(const char *str, int size, int base)
{
    size = boundedSize(size);
    std::uint32_t total = 0;
    for (int i = 0; i < size; ++i) {
        const int shift = 8 * (size - 1 - i);
        const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(str[i]));
        if (base == 16) {
            // Bytes beyond the four lowest would fall off a 32-bit value anyway.
            if (shift < 32)
                total += byte << shift;
        } else if (shift == 0) {
            // Each term is cut to its lowest 8 bits, so only the last byte contributes.
            total += byte;
        }
    }
    return total;
}

float _strtof(const char *str, int size, int e)
{
    size = boundedSize(size);
    if (size == 0 || e < 0)
        return 0.0f;
    float total = 0.0f;
    for (int i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(str[i]);
        if (i == size - 1)
            total += e >= 8 ? 0.0f : static_cast<float>(byte >> e);
        else
            total += std::ldexp(static_cast<float>(byte), (8 - e) * (size - 1 - i));
    }
    return total;
}
