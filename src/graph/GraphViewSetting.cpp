/*
 * Keeps a graph window's colours, place, size, opacities and threshold as named fields and carries
 * them to and from UserDefaults. Reads and writes by key meet in valueForKey and setValueForKey,
 * and the latter announces a real change through valueChanged. store turns each field into text
 * under a group named after the setting; load finds the same group, decodes each entry strictly by
 * the kind of its key, and sets it on an object that starts without defaults. One unusable entry
 * discards the whole setting. Rectangles per screen live in a separate map that neither store nor
 * load touches.
 */
#include "GraphViewSetting.h"

#include "KeyValueCodingUtility.h"
#include "UserDefaults.h"

#include <QMetaType>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

namespace {

bool isColorKey(const QString &key)
{
    return key == QLatin1String("lineColor") || key == QLatin1String("backgroundColor")
           || key == QLatin1String("characterColor");
}

// Keys that are neither colours, nor useThreshold, nor named here are decoded as floats, so a new
// whole-number field has to be added to this list.
bool isIntegerKey(const QString &key)
{
    return key == QLatin1String("thresholdType") || key == QLatin1String("screenNumber");
}

// A field as the text Corvane.conf holds: "#rrggbb" (with alpha in front when not opaque),
// true/false, whole numbers, and floats in the shortest text that reads back as the same
// float ("200.1", not the widened 200.10000610351562).
QVariant storedText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QColor: {
        const QColor color = value.value<QColor>();
        return color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
    }
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Float: {
        char text[32];
        // to_chars writes no terminating zero, so the length is taken from the returned pointer.
        // 32 characters are ample: the shortest form of a float needs about 15, as in
        // "-1.1754944e-38".
        const auto result = std::to_chars(std::begin(text), std::end(text), value.toFloat());
        return QString::fromLatin1(text, result.ptr - text);
    }
    default:
        return value.toString();
    }
}

// Bool is left out on purpose: a stored true under positionX is then no number, and the entry
// counts as unusable instead of being read as 1.
bool isNumberType(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// A stored number: a number, or a text that is one and nothing else.
std::optional<double> storedNumber(const QVariant &stored)
{
    if (isNumberType(stored))
        return stored.toDouble();
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    // The whole trimmed text must parse: " 70 " gives 70, while "70px" and an empty text give
    // nothing. "inf" and "nan" do parse here, which is why decodedValue tests for finite values
    // afterwards.
    const double value = stored.toString().trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// The field value a stored entry stands for, or absent when it is none of the key's kind.
std::optional<QVariant> decodedValue(const QString &key, const QVariant &stored)
{
    if (isColorKey(key)) {
        QColor color;
        if (stored.typeId() == QMetaType::QColor)
            color = stored.value<QColor>();
        else if (stored.typeId() == QMetaType::QString)
            color = QColor::fromString(stored.toString().trimmed());
        // Text that names no colour leaves an invalid QColor, as does a stored value of another
        // type, so this one test covers both.
        if (!color.isValid())
            return std::nullopt;
        return color;
    }
    if (key == QLatin1String("useThreshold")) {
        if (stored.typeId() == QMetaType::Bool)
            return stored.toBool();
        // Going through text lets a stored number 1 or 0 pass as well as the words in any case.
        // Anything else, such as "2" or "yes", is refused rather than taken for true.
        const QString text = stored.toString().trimmed().toLower();
        if (text == u"true" || text == u"1")
            return true;
        if (text == u"false" || text == u"0")
            return false;
        return std::nullopt;
    }
    const std::optional<double> number = storedNumber(stored);
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    if (isIntegerKey(key)) {
        // The range is tested before the cast because converting a double outside qint32 is
        // undefined. "3.0" becomes 3; 1.5 and 2147483648 are refused.
        if (*number != std::trunc(*number) || *number < std::numeric_limits<qint32>::min()
            || *number > std::numeric_limits<qint32>::max())
            return std::nullopt;
        return qint32(*number);
    }
    const float narrowed = float(*number);
    // A finite double can still be too large for a float: 1e39 narrows to infinity, so finiteness
    // is tested a second time.
    if (!std::isfinite(narrowed))
        return std::nullopt;
    return narrowed;
}

// The text form of the geometry identifies a screen: 1920 x 1080 at the origin gives "{{0, 0},
// {1920, 1080}}". Null rectangles share one key wherever they lie, so a zero-sized one at (100,
// 50) gives "{{0, 0}, {0, 0}}". A screen whose position or resolution changes gets a new key.
QString rectKey(const QRect &screen)
{
    const QRect r = screen.isNull() ? QRect() : screen;
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

GraphViewSetting::GraphViewSetting(QObject *parent)
    : QObject(parent)
    , m_lineColor(Qt::red)
    , m_characterColor(Qt::white)
    , m_backgroundColor(Qt::black)
    , m_positionX(200.0f)
    , m_positionY(200.0f)
    , m_sizeHeight(70.0f)
    , m_sizeWidth(200.0f)
    , m_alphaAtPoint(1.0f)
    , m_alphaWithoutPoint(0.55f)
    , m_thresholdType(1)
{
}

// Assigns none of the defaults above, so that load can tell a missing colour by its being invalid
// and a missing size is not quietly taken as 200 x 70.
GraphViewSetting::GraphViewSetting(Zeroed, QObject *parent)
    : QObject(parent)
{
}

// This list drives both store and load. A key added here also needs its branch in valueForKey and
// setValueForKey. It is built once, at the first call.
const QStringList &GraphViewSetting::archiveKeys()
{
    static const QStringList keys = {
        QStringLiteral("lineColor"), QStringLiteral("backgroundColor"), QStringLiteral("characterColor"),
        QStringLiteral("positionX"), QStringLiteral("positionY"), QStringLiteral("sizeHeight"),
        QStringLiteral("sizeWidth"), QStringLiteral("alphaAtPoint"), QStringLiteral("alphaWithoutPoint"),
        QStringLiteral("useThreshold"), QStringLiteral("threshold"), QStringLiteral("thresholdType"),
        QStringLiteral("screenNumber"),
    };
    return keys;
}

// The variant carries the field's own type, which storedText relies on to choose the text form. An
// unknown key gives an invalid variant, and setValueForKey uses that to recognise one.
QVariant GraphViewSetting::valueForKey(const QString &key) const
{
    if (key == QLatin1String("lineColor")) return m_lineColor;
    if (key == QLatin1String("characterColor")) return m_characterColor;
    if (key == QLatin1String("backgroundColor")) return m_backgroundColor;
    if (key == QLatin1String("positionX")) return m_positionX;
    if (key == QLatin1String("positionY")) return m_positionY;
    if (key == QLatin1String("sizeHeight")) return m_sizeHeight;
    if (key == QLatin1String("sizeWidth")) return m_sizeWidth;
    if (key == QLatin1String("alphaAtPoint")) return m_alphaAtPoint;
    if (key == QLatin1String("alphaWithoutPoint")) return m_alphaWithoutPoint;
    if (key == QLatin1String("useThreshold")) return m_useThreshold;
    if (key == QLatin1String("threshold")) return m_threshold;
    if (key == QLatin1String("thresholdType")) return m_thresholdType;
    if (key == QLatin1String("screenNumber")) return m_screenNumber;
    return {};
}

// True means the value was accepted, even if it equals the current one and no signal follows.
// False means an unknown key, an invalid value or one of the wrong kind, and the field is
// untouched.
bool GraphViewSetting::setValueForKey(const QString &key, const QVariant &value)
{
    const QVariant old = valueForKey(key);
    if (!old.isValid() || !value.isValid())
        return false;
    // The field is assigned before the signal goes out, so a slot that reads the setting sees the
    // new value. The new value is read back through valueForKey, so listeners get it as it is
    // held, for instance narrowed to float.
    auto changed = [&](auto &field, auto next) {
        if (field == next)
            return true;
        field = next;
        Q_EMIT valueChanged(key, valueForKey(key), old);
        return true;
    };
    auto color = [&](QColor &field) {
        // Kept as RGB: QColor's equality also compares the colour model, and the same
        // colour picked as HSV would otherwise count as a change.
        const QColor picked = value.value<QColor>();
        return picked.isValid() && changed(field, picked.toRgb());
    };
    using namespace KeyValueCodingUtility;
    if (key == QLatin1String("lineColor")) return color(m_lineColor);
    if (key == QLatin1String("characterColor")) return color(m_characterColor);
    if (key == QLatin1String("backgroundColor")) return color(m_backgroundColor);
    // The remaining keys hold numbers or a flag. Bool is named separately because load passes
    // useThreshold on as one.
    if (!isNumeric(value) && value.typeId() != QMetaType::Bool)
        return false;
    if (key == QLatin1String("positionX")) return changed(m_positionX, floatValue(value));
    if (key == QLatin1String("positionY")) return changed(m_positionY, floatValue(value));
    if (key == QLatin1String("sizeHeight")) return changed(m_sizeHeight, floatValue(value));
    if (key == QLatin1String("sizeWidth")) return changed(m_sizeWidth, floatValue(value));
    if (key == QLatin1String("alphaAtPoint")) return changed(m_alphaAtPoint, floatValue(value));
    if (key == QLatin1String("alphaWithoutPoint")) return changed(m_alphaWithoutPoint, floatValue(value));
    if (key == QLatin1String("useThreshold")) return changed(m_useThreshold, boolValue(value));
    if (key == QLatin1String("threshold")) return changed(m_threshold, floatValue(value));
    if (key == QLatin1String("thresholdType")) return changed(m_thresholdType, qint32(intValue(value)));
    if (key == QLatin1String("screenNumber")) return changed(m_screenNumber, qint32(intValue(value)));
    return false;
}

QRectF GraphViewSetting::windowRect() const
{
    return QRectF(double(m_positionX), double(m_positionY), double(m_sizeWidth), double(m_sizeHeight));
}

void GraphViewSetting::setWindowRect(const QRectF &rect)
{
    setPositionX(float(rect.x()));
    setPositionY(float(rect.y()));
    setSizeHeight(float(rect.height()));
    setSizeWidth(float(rect.width()));
}

// A screen without an entry gives a rectangle of zero size, which the caller has to tell apart
// from a remembered place.
QRectF GraphViewSetting::windowRectForScreen(const QRect &screenGeometry) const
{
    return m_windowRectDict.value(rectKey(screenGeometry), QRectF(0, 0, 0, 0));
}

void GraphViewSetting::setWindowRectForScreen(const QRectF &rect, const QRect &screenGeometry)
{
    m_windowRectDict.insert(rectKey(screenGeometry), rect);
}

void GraphViewSetting::store(UserDefaults &defaults, const QString &settingsName) const
{
    // groupName escapes any slash in the name, so the one added here is the only separator: "CPU"
    // gives "GraphWindowSetting_CPU/lineColor".
    const QString group = groupName(QStringLiteral("GraphWindowSetting_"), settingsName) + u'/';
    for (const QString &key : archiveKeys())
        defaults.setObject(group + key, storedText(valueForKey(key)));
}

// Null means that nothing was stored or that an entry was unusable; the caller then supplies a
// default setting. With a parent, the parent deletes the object too, so the pointer must be
// released or reset before the parent goes.
std::unique_ptr<GraphViewSetting> GraphViewSetting::load(const UserDefaults &defaults, const QString &settingsName,
                                                          QObject *parent)
{
    const QString group = groupName(QStringLiteral("GraphWindowSetting_"), settingsName) + u'/';
    std::unique_ptr<GraphViewSetting> setting(new GraphViewSetting(Zeroed{}, parent));
    bool any = false;
    // Remembered apart from the value, since a stored opacity of 0 and a missing entry could not
    // be told apart afterwards.
    bool restingStored = false;
    for (const QString &key : archiveKeys()) {
        // A missing entry is no error: the field keeps its starting value, and the steps after the
        // loop fill in what cannot stay that way.
        if (!defaults.contains(group + key))
            continue;
        const std::optional<QVariant> value = decodedValue(key, defaults.objectForKey(group + key));
        if (!value) {
            std::fprintf(stderr, "corvane: the graph window setting %s has the unusable value '%s' for %s; "
                                 "using the default setting\n",
                         qPrintable(settingsName), qPrintable(defaults.objectForKey(group + key).toString()),
                         qPrintable(key));
            return nullptr;
        }
        setting->setValueForKey(key, *value);
        any = true;
        restingStored = restingStored || key == QLatin1String("alphaWithoutPoint");
    }
    if (!any)
        return nullptr;
    // A colour has no zero that could be drawn: a missing one takes its default.
    if (!setting->lineColor().isValid())
        setting->setLineColor(Qt::red);
    if (!setting->backgroundColor().isValid())
        setting->setBackgroundColor(Qt::black);
    // The text colour and the hovered opacity always start afresh. The resting opacity is
    // kept: it is what the user chose, and only a missing one takes the default, since a
    // zero would leave the window invisible for good.
    setting->setCharacterColor(Qt::white);
    setting->setAlphaAtPoint(1.0f);
    // A stored 1.7 becomes 1 and a stored 0.3 stays; without an entry the result is 0.55.
    setting->setAlphaWithoutPoint(restingStored ? std::clamp(setting->alphaWithoutPoint(), 0.0f, 1.0f) : 0.55f);
    return setting;
}

// " a/b%" becomes "%20a%2Fb%25" after the prefix, which is itself taken over unescaped. Since the
// percent sign is escaped too, different names cannot meet in one group: "a/b" gives "a%2Fb", and
// "a%2Fb" gives "a%252Fb".
QString GraphViewSetting::groupName(const QString &prefix, const QString &name)
{
    // Printable ASCII stays as it is, so a person finds "Finder" or "Web Content" in the
    // file; what QSettings would take as a path or a comment, what it escapes on its own
    // and cannot read back the same, the escape character itself and blanks at either end
    // (which a person editing the file would not see) become %XX of their UTF-8 bytes.
    static const QByteArray special = QByteArrayLiteral("/\\%,=;#");
    const QByteArray bytes = name.toUtf8();
    qsizetype first = 0;
    while (first < bytes.size() && bytes[first] == ' ')
        ++first;
    qsizetype end = bytes.size();
    // Stopping at first keeps a name of blanks alone in range; each of its blanks then counts as
    // leading and is escaped.
    while (end > first && bytes[end - 1] == ' ')
        --end;
    QString encoded = prefix;
    encoded.reserve(prefix.size() + bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Bytes of non-ASCII characters are negative where char is signed, and the shift below
        // would then index outside the hex table. As unsigned, "é" gives "%C3%A9".
        const auto c = static_cast<unsigned char>(bytes[i]);
        const bool blankAtEdge = c == ' ' && (i < first || i >= end);
        if (c >= 0x20 && c < 0x7F && !special.contains(char(c)) && !blankAtEdge) {
            encoded += QChar(c);
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            encoded += u'%';
            encoded += QChar(hex[c >> 4]);
            encoded += QChar(hex[c & 0xF]);
        }
    }
    return encoded;
}
