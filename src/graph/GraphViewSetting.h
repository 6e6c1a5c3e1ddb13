#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

class UserDefaults;

// What the user can adjust about one graph window: colours, frame, opacities and the
// threshold on one side of which the window hides. One object is shared by the window's
// controller, view, window and settings window; every field is read and written by its name,
// and a change by name is told to the observers of that name (valueChanged).
//
// Frames are in desktop coordinates with the origin at the bottom left of the primary
// screen, y upwards. The four frame fields are 32-bit floats: a frame is narrowed when
// stored and widened when read.
class GraphViewSetting final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor)
    Q_PROPERTY(QColor characterColor READ characterColor WRITE setCharacterColor)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(float positionX READ positionX WRITE setPositionX)
    Q_PROPERTY(float positionY READ positionY WRITE setPositionY)
    Q_PROPERTY(float sizeHeight READ sizeHeight WRITE setSizeHeight)
    Q_PROPERTY(float sizeWidth READ sizeWidth WRITE setSizeWidth)
    Q_PROPERTY(float alphaAtPoint READ alphaAtPoint WRITE setAlphaAtPoint)
    Q_PROPERTY(float alphaWithoutPoint READ alphaWithoutPoint WRITE setAlphaWithoutPoint)
    Q_PROPERTY(bool useThreshold READ useThreshold WRITE setUseThreshold)
    Q_PROPERTY(float threshold READ threshold WRITE setThreshold)
    Q_PROPERTY(qint32 thresholdType READ thresholdType WRITE setThresholdType)
    Q_PROPERTY(qint32 screenNumber READ screenNumber WRITE setScreenNumber)

public:
    // The defaults: red line, white text, black background, frame (200, 200) 200 x 70,
    // opacity 1.0 hovered and 0.55 resting, threshold hiding off, threshold 0, type 1 (hide
    // while below), screen 0, no frames remembered per screen.
    explicit GraphViewSetting(QObject *parent = nullptr);

    // The thirteen stored keys, in their order.
    static const QStringList &archiveKeys();

    // By name. setValueForKey converts the value to the field's type and tells the
    // observers when the value changed; false for an unknown key or an unusable value.
    QVariant valueForKey(const QString &key) const;
    bool setValueForKey(const QString &key, const QVariant &value);

    QColor lineColor() const { return m_lineColor; }
    QColor characterColor() const { return m_characterColor; }
    QColor backgroundColor() const { return m_backgroundColor; }
    float positionX() const { return m_positionX; }
    float positionY() const { return m_positionY; }
    float sizeHeight() const { return m_sizeHeight; }
    float sizeWidth() const { return m_sizeWidth; }
    float alphaAtPoint() const { return m_alphaAtPoint; }
    float alphaWithoutPoint() const { return m_alphaWithoutPoint; }
    bool useThreshold() const { return m_useThreshold; }
    float threshold() const { return m_threshold; }
    qint32 thresholdType() const { return m_thresholdType; }
    qint32 screenNumber() const { return m_screenNumber; }

    void setLineColor(const QColor &color) { setValueForKey(QStringLiteral("lineColor"), color); }
    void setCharacterColor(const QColor &color) { setValueForKey(QStringLiteral("characterColor"), color); }
    void setBackgroundColor(const QColor &color) { setValueForKey(QStringLiteral("backgroundColor"), color); }
    void setPositionX(float v) { setValueForKey(QStringLiteral("positionX"), v); }
    void setPositionY(float v) { setValueForKey(QStringLiteral("positionY"), v); }
    void setSizeHeight(float v) { setValueForKey(QStringLiteral("sizeHeight"), v); }
    void setSizeWidth(float v) { setValueForKey(QStringLiteral("sizeWidth"), v); }
    void setAlphaAtPoint(float v) { setValueForKey(QStringLiteral("alphaAtPoint"), v); }
    void setAlphaWithoutPoint(float v) { setValueForKey(QStringLiteral("alphaWithoutPoint"), v); }
    void setUseThreshold(bool v) { setValueForKey(QStringLiteral("useThreshold"), v); }
    void setThreshold(float v) { setValueForKey(QStringLiteral("threshold"), v); }
    void setThresholdType(qint32 v) { setValueForKey(QStringLiteral("thresholdType"), v); }
    void setScreenNumber(qint32 v) { setValueForKey(QStringLiteral("screenNumber"), v); }

    // (positionX, positionY, sizeWidth, sizeHeight), widened to double.
    QRectF windowRect() const;
    // Origin x, origin y, height and width into the four frame fields, narrowed to float.
    void setWindowRect(const QRectF &rect);

    // The frame last saved while the window stood on a screen, by that screen's geometry
    // (QScreen::geometry; a null QRect stands for no screen). Kept only as long as this
    // object; the zero rectangle when none is remembered.
    QRectF windowRectForScreen(const QRect &screenGeometry) const;
    void setWindowRectForScreen(const QRectF &rect, const QRect &screenGeometry);

    // Storage in Corvane.conf: the group "GraphWindowSetting_" + the settings name (encoded,
    // see groupName) with the thirteen archive keys: colours "#rrggbb" ("#aarrggbb" when not
    // opaque), numbers as numbers, useThreshold true/false. store() hands the group to the
    // store; writing the file out (UserDefaults::synchronize) is the caller's.
    //
    // load() decodes from all-zero fields: a key the group lacks leaves its field zero
    // (thresholdType 0 hides while above), except a colour, which takes its default. Then
    // the text colour is white and the hovered opacity 1.0; the resting opacity is kept as
    // stored, clamped to 0...1, and is 0.55 when the group lacks it. nullptr when the group
    // holds none of the keys, or a value that is not of its key's kind (a colour that does
    // not parse, a number that is text, a whole number with a fraction); that is said on
    // stderr.
    void store(UserDefaults &defaults, const QString &settingsName) const;
    static std::unique_ptr<GraphViewSetting> load(const UserDefaults &defaults, const QString &settingsName,
                                                  QObject *parent = nullptr);
    // prefix + name, the name encoded so that it is one INI section that reads back as it was
    // written: "/", "\\", "%", ",", "=", ";", "#", control and non-ASCII characters and blanks
    // at either end become %XX of their UTF-8 bytes; everything else, inner spaces included,
    // stays as it is. Distinct names give distinct groups. Also for other per-key groups
    // (the settings window's "ViewSettingWindow_").
    static QString groupName(const QString &prefix, const QString &name);

Q_SIGNALS:
    // A field changed by name: the key, the new and the old value.
    void valueChanged(const QString &key, const QVariant &newValue, const QVariant &oldValue);

private:
    struct Zeroed {};
    // Every field zero or empty: where decoding starts.
    GraphViewSetting(Zeroed, QObject *parent);

    QColor m_lineColor;
    QColor m_characterColor;
    QColor m_backgroundColor;
    float m_positionX = 0;
    float m_positionY = 0;
    float m_sizeHeight = 0;
    float m_sizeWidth = 0;
    float m_alphaAtPoint = 0;
    float m_alphaWithoutPoint = 0;
    bool m_useThreshold = false;
    float m_threshold = 0;
    qint32 m_thresholdType = 0;
    qint32 m_screenNumber = 0;
    QHash<QString, QRectF> m_windowRectDict;
};
