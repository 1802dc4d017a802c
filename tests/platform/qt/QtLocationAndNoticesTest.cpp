#include "platform/qt/FreedesktopNotifier.h"
#include "platform/qt/QtLocationProvider.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusArgument>
#include <QDBusMessage>

#include <QDBusVirtualObject>
#include <QNmeaPositionInfoSource>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace nembit {
namespace {

// One application object per test, made before and gone after what uses it.
struct App {
    // The order of the members matters: QCoreApplication keeps references to argc and argv, so
    // they must be built before app and destroyed after it.
    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

// Frames a sentence as NMEA 0183 asks: a dollar sign, the body, a star and the XOR of the body's
// characters as two hex digits. For the body "AB" that is 41 xor 42 in hex, which gives "$AB*03"
// and a line end.
std::string nmea(const std::string& body) {
    unsigned char sum = 0;
    for (const char c : body) sum ^= static_cast<unsigned char>(c);
    // The tail takes six bytes: the star, two digits, CR, LF and the closing zero.
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

TEST(QtLocationProvider, GivesTheFixOfAnNmeaSourceWithItsTime) {
    App app;
    auto* buffer = new QBuffer;
    // 2025-01-31 09:30:00 UTC at 52°22.2' N, 4°53.4' E.
    const std::string sentences = nmea("GPGGA,093000.00,5222.200,N,00453.400,E,1,08,0.9,10.0,M,46.9,M,,") +
                                  nmea("GPRMC,093000.00,A,5222.200,N,00453.400,E,0.0,0.0,310125,,,A");
    // The GGA sentence has a time of day but no date; the RMC sentence adds the date 310125,
    // without which the fix could not be given a full timestamp.
    buffer->setData(QByteArray::fromStdString(sentences));
    buffer->open(QIODevice::ReadOnly);
    // In simulation mode the source replays the sentences from the buffer, paced by the times they
    // contain, instead of expecting a live receiver.
    auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
    source->setDevice(buffer);
    // Makes the source the owner of the buffer, so the device lives as long as the source that
    // reads from it.
    buffer->setParent(source);
    QtLocationProvider provider(source);
    std::vector<LocationFix> got;
    // Appends rather than assigns, so the first fix stays at the front if the provider reports
    // more than once.
    provider.onLocations = [&](std::vector<LocationFix> fixes) { got.insert(got.end(), fixes.begin(), fixes.end()); };
    provider.requestLocation();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, 5000)) << "no fix from the NMEA source";
    // NMEA gives degrees and minutes: 5222.200 is 52 + 22.2 / 60 = 52.37, and 00453.400 is 4 +
    // 53.4 / 60 = 4.89.
    EXPECT_NEAR(got[0].latitude, 52.37, 1e-6);
    EXPECT_NEAR(got[0].longitude, 4.89, 1e-6);
    // This is 09:30:00 UTC on the day in the sentences, so the fix must carry the time of the
    // source and not that of the test run.
    EXPECT_EQ(got[0].timestamp, Date::fromUnixSeconds(1738315800));
    ASSERT_TRUE(provider.lastKnown());
    EXPECT_EQ(*provider.lastKnown(), got[0]);
}

// The desktop's notification service, played on the test's own session bus.
class NotificationStandIn final : public QDBusVirtualObject {
public:
    struct Notice {
        // The id of the notice that this one takes the place of; 0 asks for a new one.
        unsigned replaces;
        QString summary, body;
        QString appName, appIcon;
        QVariantMap hints;
    };
    std::vector<Notice> notices;
    // Raised before use, so the first new notice gets 42, a number that a test can tell from the
    // default 0.
    unsigned next = 41;

    // Records a Notify call and answers it with an id. Returning false for other members leaves
    // the reply to Qt.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("Notify")) return false;
        const auto args = message.arguments();
        // Notify passes the app name, the id to replace, the icon, summary, body, actions and
        // hints in that order, while Notice is laid out differently; hence the mixed indices.
        // value() gives an empty QVariant where an argument is missing, so a short call is still
        // recorded.
        notices.push_back({args.value(1).toUInt(), args.value(3).toString(), args.value(4).toString(),
                           args.value(0).toString(), args.value(2).toString(),
                           qdbus_cast<QVariantMap>(args.value(6))});
        // A replaced notice keeps its id. With calls that replace 0, 42 and 0, the replies are 42,
        // 42 and 43.
        const unsigned id = args.value(1).toUInt() != 0 ? args.value(1).toUInt() : ++next;
        // The reply must hold an unsigned 32-bit value, the type that Notify returns; fromValue on
        // an unsigned keeps it.
        connection.send(message.createReply(QVariant::fromValue(id)));
        return true;
    }
    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.freedesktop.Notifications\"/>");
    }
};

// The stand-in, serving on a connection of its own to the test's session bus while it lives.
struct NotificationService {
    // Notes what went wrong instead of failing, so that the test can skip itself with the reason.
    NotificationService() {
        if (!server.isConnected()) {
            problem = "no session bus";
            return;
        }
        // The object goes up before the name is claimed, so a caller that finds the service also
        // finds the object behind it.
        if (!server.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &standIn) ||
            !server.registerService(QStringLiteral("org.freedesktop.Notifications")))
            problem = "the notification service name is taken on this bus";
    }
    // Runs before the members are destroyed, so the bus no longer leads to standIn when it goes.
    ~NotificationService() {
        server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        server.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        // Qt keeps connections by name. Closing this one lets the next test open a fresh one under
        // the same name.
        QDBusConnection::disconnectFromBus(QStringLiteral("standin"));
    }
    QDBusConnection server = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("standin"));
    NotificationStandIn standIn;
    std::string problem;
};

// A build that is not installed has no theme icon to name: the notice carries the app's icon drawn.
TEST(FreedesktopNotifier, WithoutAThemeIconTheNoticeCarriesTheIconItself) {
    App app;
    NotificationService service;
    if (!service.problem.empty()) GTEST_SKIP() << service.problem;
    NotificationStandIn& standIn = service.standIn;
    // Width and height differ, so swapping them would show.
    FreedesktopNotifier::Sender::Image icon{48, 32, {}};
    // Four different bytes to a pixel expose a changed channel order. The length is passed
    // explicitly, and the whole image comes to 48 * 32 * 4 = 6144 bytes.
    for (int i = 0; i < 48 * 32; ++i) icon.rgba.append("\xC8\x28\x1E\xFF", 4);
    // The third option, the name of a theme icon, is left empty, so the notifier has to fall back
    // on the image.
    FreedesktopNotifier notifier({QStringLiteral("nembit"), QStringLiteral("com.nembit.app"), {}, icon});
    notifier.post("pocket.leftBehind.PKT-7F3A", "PKT-7F3A left behind", "Near your last recorded position.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !standIn.notices.empty(); }, 5000));
    const auto& notice = standIn.notices[0];
    EXPECT_EQ(notice.appIcon, QString());
    EXPECT_EQ(notice.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.nembit.app"));
    ASSERT_TRUE(notice.hints.contains(QStringLiteral("image-data")));
    // Qt has no ready type for this structure, so it arrives as a QDBusArgument still to be
    // unpacked.
    const QDBusArgument image = notice.hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray bytes;
    image.beginStructure();
    // The fields have to be read in the order in which the structure carries them, between
    // beginStructure and endStructure.
    image >> width >> height >> stride >> alpha >> bits >> channels >> bytes;
    image.endStructure();
    EXPECT_EQ(width, 48);
    EXPECT_EQ(height, 32);
    EXPECT_TRUE(alpha);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(channels, 4);
    ASSERT_EQ(bytes.size(), qsizetype(stride) * height);
    // Equal bytes also mean rows without padding: 6144 bytes over 32 rows make a stride of 192,
    // which is 48 pixels of 4 bytes.
    EXPECT_EQ(bytes, icon.rgba);
}

TEST(FreedesktopNotifier, OneCardKeepsOneNoticeAndItsNameStaysPlainText) {
    App app;
    NotificationService service;
    if (!service.problem.empty()) GTEST_SKIP() << service.problem;
    NotificationStandIn& standIn = service.standIn;
    FreedesktopNotifier notifier({QStringLiteral("nembit"), QStringLiteral("com.nembit.app"),
                                  QStringLiteral("com.nembit.app"), {}});
    // Waits for a total of at least count notices, not for that many more.
    auto waitFor = [&](std::size_t count) {
        return QTest::qWaitFor([&] { return standIn.notices.size() >= count; }, 5000);
    };
    notifier.post("pocket.leftBehind.PKT-7F3A", "PKT-7F3A left behind",
                  "Your Pocket card disconnected near your last recorded position.");
    ASSERT_TRUE(waitFor(1));
    // The reply with the id, which the next notice of the card replaces.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.serviceId("pocket.leftBehind.PKT-7F3A").has_value(); }, 10000));
    // Posts under the same key with characters that mean something in markup. The wait before it
    // matters: until the first reply has brought an id, there is none to replace.
    notifier.post("pocket.leftBehind.PKT-7F3A", "PKT-7F3A left behind", "Your Pocket card disconnected near A & <b>B</b>.");
    ASSERT_TRUE(waitFor(2));
    notifier.post("pocket.leftBehind.Other", "Other left behind", "x");
    ASSERT_TRUE(waitFor(3));
    EXPECT_EQ(standIn.notices[0].replaces, 0u);
    EXPECT_EQ(standIn.notices[0].summary, QStringLiteral("PKT-7F3A left behind"));
    EXPECT_EQ(standIn.notices[0].body, QStringLiteral("Your Pocket card disconnected near your last recorded position."));
    EXPECT_EQ(standIn.notices[1].replaces, 42u) << "the same card's notice replaces its last one";
    // A notification body may be read as markup, so the ampersand and angle brackets have to
    // arrive escaped to be shown as typed.
    EXPECT_EQ(standIn.notices[1].body, QStringLiteral("Your Pocket card disconnected near A &amp; &lt;b&gt;B&lt;/b&gt;."));
    EXPECT_EQ(standIn.notices[2].replaces, 0u) << "another card has a notice of its own";
    // The desktop ties each notice to the app's launcher and shows its icon.
    for (const auto& notice : standIn.notices) {
        EXPECT_EQ(notice.appName, QStringLiteral("nembit"));
        EXPECT_EQ(notice.appIcon, QStringLiteral("com.nembit.app"));
        EXPECT_EQ(notice.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.nembit.app"));
        EXPECT_FALSE(notice.hints.contains(QStringLiteral("image-data"))) << "the theme's icon is named instead";
    }
}

} // namespace
} // namespace nembit
