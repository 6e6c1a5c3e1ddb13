#include "GraphViewSetting.h"

#include "KeyValueCodingUtility.h"

namespace {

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

GraphViewSetting::GraphViewSetting(Zeroed, QObject *parent)
    : QObject(parent)
{
}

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

bool GraphViewSetting::setValueForKey(const QString &key, const QVariant &value)
{
    const QVariant old = valueForKey(key);
    if (!old.isValid() || !value.isValid())
        return false;
    auto changed = [&](auto &field, auto next) {
        if (field == next)
            return true;
        field = next;
        Q_EMIT valueChanged(key, valueForKey(key), old);
        return true;
    };
    auto color = [&](QColor &field) {
        const QColor next = value.value<QColor>();
        return next.isValid() && changed(field, next);
    };
    using namespace KeyValueCodingUtility;
    if (key == QLatin1String("lineColor")) return color(m_lineColor);
    if (key == QLatin1String("characterColor")) return color(m_characterColor);
    if (key == QLatin1String("backgroundColor")) return color(m_backgroundColor);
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

QRectF GraphViewSetting::windowRectForScreen(const QRect &screenGeometry) const
{
    return m_windowRectDict.value(rectKey(screenGeometry), QRectF(0, 0, 0, 0));
}

void GraphViewSetting::setWindowRectForScreen(const QRectF &rect, const QRect &screenGeometry)
{
    m_windowRectDict.insert(rectKey(screenGeometry), rect);
}

// Storage: still to be written.
void GraphViewSetting::store(UserDefaults &, const QString &) const {}

std::unique_ptr<GraphViewSetting> GraphViewSetting::load(const UserDefaults &, const QString &, QObject *)
{
    return nullptr;
}

QString GraphViewSetting::groupName(const QString &prefix, const QString &name)
{
    return prefix + name;
}
