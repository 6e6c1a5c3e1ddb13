/*
 * Answers D-Bus calls on one object path by hand and passes them to the handler. claim() puts the
 * object on the bus and asks for the name; setHandler() connects the handler, whose two signals go
 * out as PropertiesChanged and SnapshotPublished. handleMessage() sorts calls by interface:
 * properties go to answerProperties(), the application's own methods to answerMethod(), and
 * Introspect back to Qt, which takes its text from introspect(). Until a handler is set, the calls
 * answered here get an error reply.
 */
#include "ScriptingService.h"

#include "ScriptingHandler.h"
#include "ScriptingProperties.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>

#include <limits>

namespace {

using ScriptingProperties::Property;

const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString IntrospectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");

QString ourInterface()
{
    return QString::fromLatin1(ScriptingProperties::InterfaceName);
}

// The D-Bus type of a value, for error texts. A value Qt has left undecoded arrives as a
// QDBusArgument and is asked for its own signature; any other is looked up by its meta type, with
// "?" when D-Bus has no type for it.
QString signatureOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qvariant_cast<QDBusArgument>(value).currentSignature();
    const char *signature = QDBusMetaType::typeToSignature(value.metaType());
    return signature ? QString::fromLatin1(signature) : QStringLiteral("?");
}

// The integer a property write carries, of any D-Bus integer type; nothing for any other.
std::optional<qint64> integerIn(const QVariant &value)
{
    // Booleans and doubles fall to the default, so a write of true or 2.5 is refused instead of
    // being silently turned into an integer.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
        return value.toLongLong();
    // Clamped before the cast, which would otherwise make large values negative:
    // 18446744073709551615 becomes 9223372036854775807, not -1.
    case QMetaType::ULongLong:
        // Beyond every range anyway.
        return static_cast<qint64>(std::min<qulonglong>(value.toULongLong(), std::numeric_limits<qint64>::max()));
    default:
        return std::nullopt;
    }
}

// D-Bus lets a method call leave its interface out, so an empty name counts as ours.
bool ourInterfaceOrNone(const QString &name)
{
    return name.isEmpty() || name == ourInterface();
}

void registerTypes()
{
    // The static runs the lambda once, however many services are made. Qt cannot marshal these two
    // list types until they are registered, so the constructor calls this before any value can go
    // out.
    static const bool registered = [] {
        qDBusRegisterMetaType<QList<QVariantMap>>();
        qDBusRegisterMetaType<QList<double>>();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

ScriptingService::ScriptingService(QDBusConnection bus, QObject *parent)
    : QDBusVirtualObject(parent)
    , m_bus(std::move(bus))
{
    registerTypes();
}

ScriptingService::~ScriptingService()
{
    // The reverse of claim(): the name goes first, so a client that still sees it finds the
    // object.
    if (m_owned && m_bus.isConnected())
        m_bus.unregisterService(QString::fromLatin1(ScriptingProperties::ServiceName));
    if (m_registered)
        m_bus.unregisterObject(QString::fromLatin1(ScriptingProperties::ObjectPath));
}

ScriptingService::Claim ScriptingService::claim(QString *error)
{
    if (!m_bus.isConnected() || !m_bus.interface()) {
        if (error)
            *error = m_bus.lastError().message();
        return Claim::NoBus;
    }
    // Skipped when an earlier call already put the object there, since a path that is in use
    // cannot be registered a second time.
    if (!m_registered) {
        m_registered = m_bus.registerVirtualObject(QString::fromLatin1(ScriptingProperties::ObjectPath), this);
        if (!m_registered) {
            if (error)
                *error = QStringLiteral("the object %1 could not be put on the bus").arg(QString::fromLatin1(ScriptingProperties::ObjectPath));
            return Claim::Failed;
        }
    }
    // Not queued: a second instance is told at once that the name is taken.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        QString::fromLatin1(ScriptingProperties::ServiceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        if (error)
            *error = reply.error().message();
        return Claim::Failed;
    }
    // Another process holds the name, so the object comes off the bus again. Clearing m_registered
    // keeps the destructor from removing it twice and lets a later claim() start from the
    // beginning.
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_bus.unregisterObject(QString::fromLatin1(ScriptingProperties::ObjectPath));
        m_registered = false;
        return Claim::AlreadyRunning;
    }
    m_owned = true;
    return Claim::Owned;
}

void ScriptingService::setHandler(ScriptingHandler *handler)
{
    // Without this a replaced handler would go on sending its signals to the bus, and setting the
    // same handler twice would send each signal twice.
    if (m_handler)
        disconnect(m_handler, nullptr, this, nullptr);
    m_handler = handler;
    if (!handler)
        return;
    connect(handler, &ScriptingHandler::settingsChanged, this, &ScriptingService::sendPropertiesChanged);
    connect(handler, &ScriptingHandler::snapshotPublished, this, &ScriptingService::sendSnapshotPublished);
}

QString ScriptingService::interfaceXml()
{
    // Read once and kept, an empty result included. The cut runs from the first "<interface"
    // through the last "</interface>", 12 characters long: found at 100 and 900, they give
    // mid(100, 812). When the closing tag is missing, its index of -1 lies below the start and the
    // result is empty.
    static const QString xml = [] {
        QFile file(QStringLiteral(":/corvane/dbus/org.corvane.Corvane.xml"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        const QString text = QString::fromUtf8(file.readAll());
        const qsizetype from = text.indexOf(QLatin1String("<interface"));
        const QLatin1String end("</interface>");
        const qsizetype to = text.lastIndexOf(end);
        return from < 0 || to < from ? QString() : text.mid(from, to + end.size() - from) + QLatin1Char('\n');
    }();
    return xml;
}

QString ScriptingService::introspect(const QString &) const
{
    return interfaceXml();
}

bool ScriptingService::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QString interface = message.interface();
    // Qt answers Introspect from introspect() and the standard interfaces it adds.
    if (interface == IntrospectableInterface)
        return false;
    QDBusMessage reply;
    // Checked ahead of the routing, because both answer methods use m_handler without testing it.
    // It is a QPointer, so a handler that has been deleted leads here as well.
    if (!m_handler)
        reply = message.createErrorReply(QDBusError::Failed, QStringLiteral("Corvane is still starting"));
    else if (interface == PropertiesInterface)
        reply = answerProperties(message);
    else if (ourInterfaceOrNone(interface))
        reply = answerMethod(message);
    else
        reply = message.createErrorReply(QDBusError::UnknownInterface,
                                         QStringLiteral("no interface %1 at %2").arg(interface, message.path()));
    // A caller may ask for no reply; its call has been carried out all the same.
    if (message.isReplyRequired())
        connection.send(reply);
    // True tells Qt that the message is dealt with; after false Qt would answer it by itself.
    return true;
}

// Matches the method by name and signature together, then checks interface, property, write
// access, value type and range in that order, each with its own D-Bus error. args.value() gives an
// empty variant for a missing argument, so the interface can be read before the signature is known
// to fit.
QDBusMessage ScriptingService::answerProperties(const QDBusMessage &message)
{
    const QString member = message.member();
    const QString signature = message.signature();
    const QVariantList args = message.arguments();
    const QString interface = args.value(0).toString();

    if (member == u"GetAll" && signature == u"s") {
        if (!ourInterfaceOrNone(interface))
            return message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("no interface %1").arg(interface));
        QVariantMap all;
        for (const ScriptingProperties::Description &d : ScriptingProperties::all())
            all.insert(QString::fromLatin1(d.name), m_handler->value(d.property));
        return message.createReply(QVariant(all));
    }
    const bool get = member == u"Get" && signature == u"ss";
    const bool set = member == u"Set" && signature == u"ssv";
    if (!get && !set)
        return message.createErrorReply(QDBusError::UnknownMethod,
                                        QStringLiteral("no method %1(%2) in %3").arg(member, signature, PropertiesInterface));
    if (!ourInterfaceOrNone(interface))
        return message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("no interface %1").arg(interface));
    const QString name = args.value(1).toString();
    const std::optional<Property> property = ScriptingProperties::named(name);
    if (!property)
        return message.createErrorReply(QDBusError::UnknownProperty,
                                        QStringLiteral("no property %1 in %2").arg(name, ourInterface()));
    // Get must return a D-Bus variant. Without the QDBusVariant wrapper a double would go out as
    // plain type d, which clients do not expect here.
    if (get)
        return message.createReply(QVariant::fromValue(QDBusVariant(m_handler->value(*property))));

    const ScriptingProperties::Description &d = ScriptingProperties::describe(*property);
    if (!d.writable)
        return message.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("%1 is read-only").arg(name));
    // The signature ssv has been matched, so the third argument is a variant and is unwrapped to
    // reach the value inside.
    const QVariant value = qvariant_cast<QDBusVariant>(args.value(2)).variant();
    const std::optional<qint64> number = integerIn(value);
    if (!number)
        return message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("%1 takes an integer (type %2), not a value of type %3")
                                                                     .arg(name, QString::fromLatin1(d.signature), signatureOf(value)));
    // The handler decides on the range; its reason becomes the error text, and an empty one means
    // the value was taken.
    const QString refusal = m_handler->write(*property, *number);
    if (!refusal.isEmpty())
        return message.createErrorReply(QDBusError::InvalidArgs, refusal);
    return message.createReply();
}

// The name is looked up before the signature is compared, so a wrong argument list gets
// InvalidArgs with the expected types, and only an unknown name gets UnknownMethod.
QDBusMessage ScriptingService::answerMethod(const QDBusMessage &message)
{
    const QString member = message.member();
    const QString signature = message.signature();
    struct Method {
        const char *name;
        const char *signature;
    };
    static constexpr Method methods[] = {
        {"ShowGraphWindow", "s"}, {"CloseGraphWindow", "s"}, {"ShowManual", ""}, {"Quit", ""}};
    const Method *found = nullptr;
    for (const Method &m : methods) {
        if (member == QLatin1String(m.name))
            found = &m;
    }
    if (!found)
        return message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no method %1 in %2").arg(member, ourInterface()));
    if (signature != QLatin1String(found->signature))
        return message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("%1 takes (%2), not (%3)")
                                                                     .arg(member, QString::fromLatin1(found->signature), signature));
    QString refusal;
    const QString key = message.arguments().value(0).toString();
    // Each name in the table needs its own branch, because the last else quits: a method added to
    // the table alone would end the application.
    if (member == u"ShowGraphWindow")
        refusal = m_handler->showGraphWindow(key);
    else if (member == u"CloseGraphWindow")
        refusal = m_handler->closeGraphWindow(key);
    else if (member == u"ShowManual")
        m_handler->showManual();
    else
        m_handler->quit();
    return refusal.isEmpty() ? message.createReply() : message.createErrorReply(QDBusError::InvalidArgs, refusal);
}

void ScriptingService::sendPropertiesChanged(const QVariantMap &changed)
{
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(ScriptingProperties::ObjectPath),
                                                     PropertiesInterface, QStringLiteral("PropertiesChanged"));
    // The arguments PropertiesChanged prescribes: interface, changed values, and names whose
    // values are withheld. The last list is empty because the new values are sent along.
    signal << ourInterface() << changed << QStringList();
    m_bus.send(signal);
}

void ScriptingService::sendSnapshotPublished()
{
    // Carries no values; a client that wants them asks with Get or GetAll.
    m_bus.send(QDBusMessage::createSignal(QString::fromLatin1(ScriptingProperties::ObjectPath), ourInterface(),
                                          QStringLiteral("SnapshotPublished")));
}
