/*
 * Performs one command-line request as a single blocking D-Bus call. run() finds the bus address,
 * connects, sends the message that request() builds from the options and turns the outcome into an
 * exit status, with failures explained on stderr. Only a Get prints a result: plainValue() and
 * plainArgument() call each other to strip the bus wrappers at any depth, and the plain value goes
 * out as one JSON text followed by a newline.
 */
#include "ScriptingClient.h"

#include "CommandLine.h"
#include "JsonWriter.h"
#include "ScriptingProperties.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QVariantList>
#include <QVariantMap>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace ScriptingClient {

namespace {

// Upper limit for the blocking call, 10 seconds. After that bus.call() returns an error message,
// which run() reports like any other.
constexpr int CallTimeoutMs = 10000;

// Reads a QDBusArgument as a forward-only stream: asVariant() consumes one element, and each begin
// call needs its matching end call, or later reads start at the wrong place. Nested containers
// come out as further QDBusArguments, which is why each element goes back through plainValue().
QVariant plainArgument(const QDBusArgument &argument)
{
    switch (argument.currentType()) {
    case QDBusArgument::MapType: {
        QVariantMap map;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            // The key has to be read before its value, in wire order. QVariantMap has text keys
            // only, so a numeric key 5 becomes "5".
            const QString key = plainValue(argument.asVariant()).toString();
            map.insert(key, plainValue(argument.asVariant()));
            argument.endMapEntry();
        }
        argument.endMap();
        return map;
    }
    case QDBusArgument::ArrayType: {
        QVariantList list;
        argument.beginArray();
        while (!argument.atEnd())
            list.append(plainValue(argument.asVariant()));
        argument.endArray();
        return list;
    }
    // D-Bus structures carry no field names, so the fields become a list in which position alone
    // tells them apart.
    case QDBusArgument::StructureType: {
        QVariantList fields;
        argument.beginStructure();
        while (!argument.atEnd())
            fields.append(plainValue(argument.asVariant()));
        argument.endStructure();
        return fields;
    }
    default:
        return plainValue(argument.asVariant());
    }
}

// Both errors mean that no process owns the service name. Other errors come with a message of
// their own, which run() prints instead.
bool nobodyThere(const QDBusError &error)
{
    return error.type() == QDBusError::ServiceUnknown || error.name() == u"org.freedesktop.DBus.Error.NameHasNoOwner";
}

// Builds the call for Get, Set, ShowGraph and CloseGraph. Other modes leave the message without a
// destination or method, so run() is meant for these four only.
QDBusMessage request(const CommandLineOptions &options)
{
    using Mode = CommandLineOptions::Mode;
    const QString service = QString::fromLatin1(ScriptingProperties::ServiceName);
    const QString path = QString::fromLatin1(ScriptingProperties::ObjectPath);
    const QString interface = QString::fromLatin1(ScriptingProperties::InterfaceName);
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    QDBusMessage message;
    switch (options.mode) {
    case Mode::Get:
        message = QDBusMessage::createMethodCall(service, path, properties, QStringLiteral("Get"));
        message << interface << options.propertyName;
        break;
    case Mode::Set:
        message = QDBusMessage::createMethodCall(service, path, properties, QStringLiteral("Set"));
        // Properties.Set expects a variant as its third argument. Without the QDBusVariant wrapper
        // the value would be sent under its own type and the signature would not match.
        message << interface << options.propertyName << QVariant::fromValue(QDBusVariant(options.propertyValue));
        break;
    case Mode::ShowGraph:
    case Mode::CloseGraph:
        message = QDBusMessage::createMethodCall(
            service, path, interface, options.mode == Mode::ShowGraph ? QStringLiteral("ShowGraphWindow") : QStringLiteral("CloseGraphWindow"));
        message << options.graphKey;
        break;
    default:
        break;
    }
    // Nothing is started on our behalf: either Corvane runs or it does not.
    message.setAutoStartService(false);
    return message;
}

// The session bus the tray application is on. Named here rather than left to libdbus, which
// without an address would start a bus of its own (X11 autolaunch), where no Corvane runs.
QString sessionBusAddress()
{
    // An address from the environment is taken as it stands and wins over the runtime directory.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    // Works on the file name's encoded bytes, for example those of "/run/user/1000/bus", because
    // stat() needs them in that form.
    const QByteArray socket = QFile::encodeName(runtime + QStringLiteral("/bus"));
    struct stat info {};
    // Something that exists but is not a socket yields no address, so run() can say that there is
    // no session bus instead of failing at the connection.
    if (::stat(socket.constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return {};
    // An address value escapes every byte outside a few safe ones.
    QString escaped;
    for (const char c : socket) {
        // isalnum() is undefined for negative values, which a plain char can hold for bytes above
        // 127.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::strchr("-_/.\\*", c))
            escaped += QLatin1Char(c);
        else
            escaped += QStringLiteral("%%%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("unix:path=") + escaped;
}

} // namespace

// Unwraps recursively: a variant holding a variant holding 5 gives 5. Maps and lists that Qt has
// already decoded are walked too, since their entries may still be wrapped. Anything else is
// returned unchanged.
QVariant plainValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return plainValue(qvariant_cast<QDBusVariant>(value).variant());
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return plainArgument(qvariant_cast<QDBusArgument>(value));
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (QVariant &entry : map)
            entry = plainValue(entry);
        return map;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant &entry : list)
            entry = plainValue(entry);
        return list;
    }
    return value;
}

int run(const CommandLineOptions &options)
{
    // Checked before connecting, so that an empty address never reaches connectToBus().
    const QString address = sessionBusAddress();
    if (address.isEmpty()) {
        std::fprintf(stderr, "corvane: no Corvane running (there is no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is "
                             "unset and there is no $XDG_RUNTIME_DIR/bus)\n");
        return 1;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("corvane-client"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "corvane: no Corvane running (there is no D-Bus session bus: %s)\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    const QDBusMessage reply = bus.call(request(options), QDBus::Block, CallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError error(reply);
        if (nobodyThere(error))
            std::fprintf(stderr, "corvane: no Corvane running (nothing owns %s on the session bus)\n",
                         ScriptingProperties::ServiceName);
        else
            std::fprintf(stderr, "corvane: %s\n", qPrintable(error.message()));
        return 1;
    }
    // Covers a message that is neither an error nor a reply, such as an invalid one.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "corvane: no answer from Corvane\n");
        return 1;
    }
    // Set and the graph calls have nothing to print; their success shows only in the exit status.
    if (options.mode == CommandLineOptions::Mode::Get) {
        // value(0) gives an invalid QVariant when the reply has no arguments, where at(0) would be
        // out of range.
        const QByteArray json = JsonWriter::toJson(plainValue(reply.arguments().value(0))) + '\n';
        // fwrite() may only fill the stdio buffer, so a full disk can first show at fflush(). Both
        // are checked, or a script could get status 0 with truncated output.
        if (std::fwrite(json.constData(), 1, json.size(), stdout) != static_cast<size_t>(json.size())
            || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "corvane: cannot write to standard output\n");
            return 1;
        }
    }
    return 0;
}

} // namespace ScriptingClient
