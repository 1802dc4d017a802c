#pragma once

#include "app/AppSettings.h"
#include "platform/location/NoReverseGeocoder.h"
#include "platform/qt/QtLocationProvider.h"
#include "pocket/PocketCardSourceRig.h"
#include "pocket/transfer/PocketLocationTracker.h"
#include "support/QtTestApp.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QNmeaPositionInfoSource>
#include <QWidget>

#include <cstdio>

namespace nembit::test {

// The card's screens over the real link, card source and location tracker,
// talking to the simulated card; this computer's place from an NMEA fixture.
class PocketViewRig : public PocketCardSourceRig {
protected:
    AppSettings settings{defaults, keychain, [] { return std::vector<std::string>{}; }, clock};
    std::unique_ptr<QtLocationProvider> location;
    NoReverseGeocoder geocoder;
    std::shared_ptr<PocketLocationTracker> tracker;

    void SetUp() override {
        qtTestApp();
        PocketCardSourceRig::SetUp();
    }
    void TearDown() override {
        PocketCardSourceRig::TearDown();
        tracker.reset();
        location.reset();
    }

    static std::string nmea(const std::string& body) {
        unsigned char sum = 0;
        for (const char c : body) sum ^= static_cast<unsigned char>(c);
        char tail[8];
        std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
        return "$" + body + tail;
    }
    // 2025-01-31 09:30:00 UTC (the rig's clock) at 52°22.2' N, 4°53.4' E.
    void useNmeaLocation() {
        auto* buffer = new QBuffer;
        buffer->setData(QByteArray::fromStdString(
            nmea("GPGGA,093000.00,5222.200,N,00453.400,E,1,08,0.9,10.0,M,46.9,M,,") +
            nmea("GPRMC,093000.00,A,5222.200,N,00453.400,E,0.0,0.0,310125,,,A")));
        buffer->open(QIODevice::ReadOnly);
        auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
        source->setDevice(buffer);
        buffer->setParent(source);
        location = std::make_unique<QtLocationProvider>(source);
        tracker = std::make_shared<PocketLocationTracker>(*location, geocoder, nullptr, defaults, clock, mainQueue);
        link->useLocationSink(tracker);
    }

    // Drains the test's queues and Qt's events until `done`.
    bool pumpQt(const std::function<bool()>& done, double maxFakeSeconds = 60) {
        return pump([&] {
            QCoreApplication::processEvents();
            return done();
        }, maxFakeSeconds);
    }

    static void saveShot(QWidget& widget, const QString& name) {
        const QString folder = QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/screenshots");
        ASSERT_TRUE(QDir().mkpath(folder));
        // Layouts settle on posted requests: let them run before the picture is taken.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        ASSERT_TRUE(widget.grab().save(folder + "/" + name + ".png")) << name.toStdString();
    }
};

} // namespace nembit::test
