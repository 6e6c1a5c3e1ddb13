/*
 * Reads sensor temperatures and fan speeds over an SMC connection that each reading opens and
 * closes for itself, and turns the readings into one-minute records. SMCGetTemperatures and
 * SMCGetFanMove walk the key lists given at construction; their results go to
 * processTemperatureStats and processFanMoveStats, which feed each value into a history kept
 * between calls. Temperature histories are found by sensor name, fan histories by position with
 * the average's last. The failure counts also outlive a reading, so what one call sees decides
 * which sensors the next one asks.
 */
#include "TemperatureFanSampler.h"

#include "Format.h"
#include "MinuteStats.h"
#include "Resources.h"
#include "SnapshotKeys.h"
#include "smc.h"

#include <algorithm>

namespace {

const QString keyName = QStringLiteral("Key");
const QString smcKeyName = QStringLiteral("SMCKey");
const QString cpuDie = QStringLiteral("CPU Die");
// Tried in this order when "CPU Die" reads nothing on its own key.
const char *const cpuDieFallbacks[] = {"TC0F", "TCAH", "TC0H"};

// An absent entry comes out as an empty string, which is what hwmonKeyMap tests to drop a rule
// without a chip.
std::string latin1(const QVariant &value)
{
    return value.toString().toLatin1().toStdString();
}

// "SMCKey" as one key or a list of keys; keys that are not four characters are dropped.
std::vector<std::string> smcKeys(const QVariant &value)
{
    QStringList names;
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        names = value.toStringList();
    else
        names.append(value.toString());
    // A missing "SMCKey" arrives here as one empty name, fails the length test and leaves the list
    // empty, so the caller drops the rule.
    std::vector<std::string> keys;
    for (const QString &name : std::as_const(names))
        if (name.size() == 4)
            keys.push_back(name.toLatin1().toStdString());
    return keys;
}

// A whole number from 0, or fallback when the value is absent; -1 when it is something else.
int count(const QVariant &value, int fallback)
{
    if (!value.isValid())
        return fallback;
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok && n >= 0 && value.toDouble() == n ? n : -1;
}

// Names must match exactly, case included; any other name gives nothing, and hwmonKeyMap then
// skips the entry.
std::optional<corvane::HwmonFanAttribute> fanAttribute(const QString &name)
{
    using A = corvane::HwmonFanAttribute;
    if (name == QLatin1String("input"))
        return A::Input;
    if (name == QLatin1String("min"))
        return A::Min;
    if (name == QLatin1String("max"))
        return A::Max;
    if (name == QLatin1String("target"))
        return A::Target;
    return std::nullopt;
}

} // namespace

TemperatureFanSampler::TemperatureFanSampler(const QString &sysRoot)
    : TemperatureFanSampler(sysRoot, Resources::propertyList(QStringLiteral("Temperature")).toList(),
                            Resources::propertyList(QStringLiteral("Fan")).toList(),
                            hwmonKeyMap(Resources::propertyList(QStringLiteral("HwmonKeys"))))
{
}

TemperatureFanSampler::TemperatureFanSampler(const QString &sysRoot, QVariantList temperatureKeys,
                                             QVariantList fanKeys, corvane::HwmonKeyMap keyMap)
    : m_service(corvane::sysFs(sysRoot.toStdString()), std::move(keyMap))
    , m_temperatureKeys(std::move(temperatureKeys))
    , m_fanKeys(std::move(fanKeys))
{
}

void TemperatureFanSampler::setSysRoot(const QString &sysRoot)
{
    // Every reading opens its own connection from m_service, so the new root needs no reconnecting
    // here.
    m_service.sys = corvane::sysFs(sysRoot.toStdString());
}

// Rules are appended in the order of the lists, and that order carries meaning: the first
// temperature rule that stores a key wins, and fans are numbered in the order of the fan rules.
corvane::HwmonKeyMap TemperatureFanSampler::hwmonKeyMap(const QVariant &propertyList)
{
    corvane::HwmonKeyMap map;
    const QVariantMap root = propertyList.toMap();

    for (const QVariant &item : root.value(QStringLiteral("Temperatures")).toList()) {
        const QVariantMap entry = item.toMap();
        corvane::HwmonTemperatureRule rule;
        rule.smcKeys = smcKeys(entry.value(smcKeyName));
        rule.chip = latin1(entry.value(QStringLiteral("chip")));
        rule.device = latin1(entry.value(QStringLiteral("device")));
        rule.label = entry.value(QStringLiteral("label")).toString().toStdString();
        rule.input = count(entry.value(QStringLiteral("input")), 0);
        rule.nth = count(entry.value(QStringLiteral("nth")), 0);
        // A negative input or nth is the -1 by which count reports an unusable value. An absent
        // one has become 0, which means any input, or the first candidate.
        if (rule.smcKeys.empty() || rule.chip.empty() || rule.input < 0 || rule.nth < 0)
            continue;
        map.temperatures.push_back(std::move(rule));
    }
    for (const QVariant &item : root.value(QStringLiteral("Fans")).toList()) {
        const QVariantMap entry = item.toMap();
        corvane::HwmonFanRule rule;
        rule.chip = latin1(entry.value(QStringLiteral("chip")));
        rule.device = latin1(entry.value(QStringLiteral("device")));
        rule.label = entry.value(QStringLiteral("label")).toString().toStdString();
        if (!rule.chip.empty())
            map.fans.push_back(std::move(rule));
    }
    for (const QVariant &item : root.value(QStringLiteral("FanValues")).toList()) {
        const QVariantMap entry = item.toMap();
        const QString format = entry.value(smcKeyName).toString();
        const auto attribute = fanAttribute(entry.value(QStringLiteral("attribute")).toString());
        // Just one "%d" and no other percent sign may appear: "F%dAc" passes, "F%d%s" and "F%d%d"
        // do not. Only one number is put in, so anything more would stay in the key as text.
        if (!attribute || format.count(QStringLiteral("%d")) != 1 || format.count(QLatin1Char('%')) != 1)
            continue;
        map.fanValues.push_back({format.toLatin1().toStdString(), *attribute});
    }
    return map;
}

QVariantMap TemperatureFanSampler::SMCGetTemperatures()
{
    QVariantMap result;
    SMCConnection conn = nullptr;
    // After a failed open every read fails, which counts as a failure of each sensor.
    SMCOpen(&conn, m_service);
    // Failures are counted by sensor name, not by key, so "CPU Die" has one count for its own key
    // and its fallbacks together.
    for (const QVariant &item : std::as_const(m_temperatureKeys)) {
        const QVariantMap entry = item.toMap();
        const QString name = entry.value(keyName).toString();
        // After two failures in a row a sensor is no longer asked. Only a good reading clears the
        // count and a skipped sensor gets none, so it stays out for the life of this object.
        if (name.isEmpty() || m_smcErrorCheckDict.value(name, 0) >= 2)
            continue;
        const QByteArray key = entry.value(smcKeyName).toString().toLatin1();
        double t = SMCGetTemperature(key.constData(), conn);
        if (name == cpuDie) {
            for (const char *fallback : cpuDieFallbacks) {
                // Tested before each fallback, so the first usable value ends the search: with 0
                // from the own key, 0 from "TC0F" and 48 from "TCAH", "TC0H" is not read.
                if (t >= 1.0)
                    break;
                t = SMCGetTemperature(fallback, conn);
            }
        }
        // Both thresholds are in Celsius, so this must come before the conversion below. They
        // differ on purpose of use: 0.5 adds to the failure count and is still put in the result.
        if (t < 1.0)
            m_smcErrorCheckDict.insert(name, m_smcErrorCheckDict.value(name, 0) + 1);
        else
            m_smcErrorCheckDict.remove(name);
        if (t > 0.0) {
            if (m_fahrenheit)
                t = t * 9.0 / 5.0 + 32.0;
            // With Fahrenheit set, a reading of 50 is stored as 122.
            result.insert(name, t);
        }
    }
    SMCClose(conn);
    return result;
}

QVariantMap TemperatureFanSampler::processTemperatureStats(const QVariantMap &temperatures, int refreshSec)
{
    QVariantMap result;
    // Created even when there are no temperatures, so temperatureCacheDict is no longer null after
    // the first call.
    if (!m_temperatureCacheDict)
        m_temperatureCacheDict.emplace();
    const int window = MinuteStats::windowLength(refreshSec);
    for (auto it = temperatures.cbegin(); it != temperatures.cend(); ++it) {
        // A sensor seen for the first time gets an empty history here. One that is missing from
        // this reading is not visited: it gets no record, and its history stays as it was.
        QVariantList &history = (*m_temperatureCacheDict)[it.key()];
        result.insert(it.key(), MinuteStats::calcMinuteStatsWithCache(history, it.value(), window));
    }
    return result;
}

std::optional<QVariantMap> TemperatureFanSampler::SMCGetFanMove()
{
    SMCConnection conn = nullptr;
    SMCOpen(&conn, m_service);
    SMCValue val;
    if (SMCReadKey("FNum", &val, conn) != corvane::kSmcSuccess) {
        // The connection has to be closed on this early way out as well.
        SMCClose(conn);
        return std::nullopt;
    }
    // The size comes with the answer, so it is held to 32, the length of the value field in the
    // key record.
    const auto sizeOf = [](const SMCValue &v) { return static_cast<int>(std::min<std::uint32_t>(v.dataSize, 32)); };
    const std::uint32_t fanCount = _strtoul(val.bytes, sizeOf(val), 10);

    QVariantList fans;
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < fanCount; ++i) {
        QVariantMap fan;
        for (const QVariant &item : std::as_const(m_fanKeys)) {
            const QVariantMap entry = item.toMap();
            // Fans are numbered from 0, as HwmonSmcClient::addFans numbers them when it makes the
            // keys.
            const QByteArray key =
                Format::format(entry.value(smcKeyName).toString(), static_cast<int>(i)).toLatin1();
            // A key that cannot be read decodes as 0: the value is kept, not skipped.
            SMCReadKey(key.constData(), &val, conn);
            fan.insert(entry.value(keyName).toString(), QVariant(_strtof(val.bytes, sizeOf(val), 2)));
        }
        // A fan without an actual speed adds 0 but still counts in the average: 1200 and 0 give
        // 600.
        sum += fan.value(SnapshotKeys::ActualSpeed, QVariant(0.0f)).toFloat();
        fans.append(fan);
    }
    QVariantMap result;
    result.insert(SnapshotKeys::DataArray, fans);
    // Without fans the average is 0; dividing 0 by 0 would put a NaN into the history.
    result.insert(SnapshotKeys::AverageSpeed, QVariant(fanCount > 0 ? sum / static_cast<float>(fanCount) : 0.0f));
    SMCClose(conn);
    return result;
}

QVariantList TemperatureFanSampler::processFanMoveStats(const QVariantMap &fanMove, int refreshSec)
{
    // Without fans this list is empty and the result is the average's record alone.
    const QVariantList fans = fanMove.value(SnapshotKeys::DataArray).toList();
    const qsizetype n = fans.size();
    if (!m_fanMoveCacheArray)
        m_fanMoveCacheArray.emplace(n + 1);
    // A fan that comes or goes later: the fans keep their histories by number and the
    // average's stays last, so no record is fed from another reading's history.
    QList<QVariantList> &cache = *m_fanMoveCacheArray;
    // Going from two fans to three, [a, b, average] becomes [a, b, empty, average]. Going back to
    // two drops the history of the third fan.
    if (cache.size() != n + 1) {
        QVariantList average = cache.takeLast();
        cache.resize(n);
        cache.append(std::move(average));
    }

    const int window = MinuteStats::windowLength(refreshSec);
    QVariantList result;
    result.reserve(n + 1);
    // The last round, i equal to n, is the average and uses the last history.
    for (qsizetype i = 0; i <= n; ++i) {
        const QVariant value = i < n
            ? fans.at(i).toMap().value(SnapshotKeys::ActualSpeed, QVariant(0.0f))
            : fanMove.value(SnapshotKeys::AverageSpeed, QVariant(0.0f));
        result.append(MinuteStats::calcMinuteStatsWithCache(cache[i], value, window));
    }
    return result;
}

const QMap<QString, QVariantList> *TemperatureFanSampler::temperatureCacheDict() const
{
    // Points into this object, so later statistics calls change what the caller sees through it.
    return m_temperatureCacheDict ? &*m_temperatureCacheDict : nullptr;
}

const QList<QVariantList> *TemperatureFanSampler::fanMoveCacheArray() const
{
    return m_fanMoveCacheArray ? &*m_fanMoveCacheArray : nullptr;
}
