// What the recorder publishes, against tables: the sample and identity messages, their
// times with UTC offset, topic prefixes, broker URLs, the broker options and when a
// remembered publishing position still holds.

#include "mqttmessage.h"
#include "mqttposition.h"
#include "recorderoptions.h"
#include "testfiles.h"

#include <QtTest>

#include <cmath>

class TestMqttMessage : public QObject
{
    Q_OBJECT

private slots:
    void sampleMessages_data();
    void sampleMessages();
    void identityMessage();
    void topicPrefixes_data();
    void topicPrefixes();
    void brokerUrls_data();
    void brokerUrls();
    void options_data();
    void options();
    void badOptionTouchesNothing();
    void rememberedPosition();
};

namespace
{

const double nan = std::nan("");

QString recordOrError(const QStringList &arguments)
{
    QCommandLineParser parser;
    addRecorderOptions(parser);
    if (!parser.parse(QStringList{"quva-explorer"} + arguments))
        return parser.errorText();
    if (parser.isSet("subscribe")) {
        const ParsedSubscriberOptions parsed = parseSubscriberOptions(parser);
        if (!parsed.options)
            return parsed.error;
        const SubscriberOptions &options = *parsed.options;
        return QString("subscribe %1 prefix %2 serial %3 user %4")
            .arg(mqttUrlText(options.mqtt.url), options.mqtt.prefix, options.serial,
                 options.mqtt.user);
    }
    const ParsedRecorderOptions parsed = parseRecorderOptions(parser);
    if (!parsed.options)
        return parsed.error;
    if (!parsed.options->mqtt)
        return "no broker";
    const MqttSettings &mqtt = *parsed.options->mqtt;
    return QString("publish %1 prefix %2 user %3 password %4 ca %5")
        .arg(mqttUrlText(mqtt.url), mqtt.prefix, mqtt.user, mqtt.password,
             QFileInfo(mqtt.caFile).fileName());
}

} // namespace

void TestMqttMessage::sampleMessages_data()
{
    QTest::addColumn<QByteArray>("csvLine");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("winter time, every value")
        << QByteArray("2024-03-05T14:07:09.250;1234;12.35;10.49;849.5;40.00;0x0000;13.10")
        << QByteArray("{\"serial\":\"00-12-AB-CD\",\"time\":\"2024-03-05T14:07:09.250+01:00\","
                      "\"frame\":1234,\"state\":0,\"stateText\":\"normal\",\"nu\":12.35,"
                      "\"eta\":10.49,\"rho\":849.5,\"T\":40.00,\"nuUc\":13.10}");
    QTest::newRow("summer time, missing values are null, two state bits")
        << QByteArray("2024-07-01T00:00:00.005;4294967295;nan;nan;nan;-5.50;0x0003;nan")
        << QByteArray("{\"serial\":\"00-12-AB-CD\",\"time\":\"2024-07-01T00:00:00.005+02:00\","
                      "\"frame\":4294967295,\"state\":3,\"stateText\":\"no resonance detected, "
                      "out of range\",\"nu\":null,\"eta\":null,\"rho\":null,\"T\":-5.50,"
                      "\"nuUc\":null}");
}

// The message of a line, and a consumer that reads it writes the same line again.
void TestMqttMessage::sampleMessages()
{
    QFETCH(QByteArray, csvLine);
    QFETCH(QByteArray, message);
    LiveSample sample;
    QCOMPARE(parseCsvLine(csvLine.constBegin(), csvLine.constEnd(), sample), nullptr);
    QCOMPARE(sampleMessage("00-12-AB-CD", sample), message);

    const std::optional<ReceivedSample> received = parseSampleMessage(message);
    QVERIFY(received);
    QCOMPARE(received->serial, QString("00-12-AB-CD"));
    const LiveSample &back = received->sample;
    char line[maxCsvLineLength];
    char *end = formatCsvLine(line, back);
    QCOMPARE(QByteArray(line, int(end - line)), csvLine + '\n');

    // A message without a valid frame number is not a sample.
    QVERIFY(!parseSampleMessage(QByteArray(message).replace("\"frame\":", "\"frame\":-")));
}

void TestMqttMessage::identityMessage()
{
    DeviceIdentity identity;
    identity.hardwareRevision = 3;
    identity.serialNumber = 0x0012ABCD;
    identity.firmwareDate = QDateTime(QDate(2024, 10, 8), QTime(12, 0), Qt::UTC);
    QCOMPARE(::identityMessage(identity),
             QByteArray("{\"serial\":\"00-12-AB-CD\",\"hardwareRevision\":3,"
                        "\"firmwareDate\":\"2024-10-08T14:00:00.000+02:00\"}"));
}

void TestMqttMessage::topicPrefixes_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("usable");
    QTest::newRow("default") << "quva" << true;
    QTest::newRow("several levels") << "plant-3/line 2/viscosity" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("single-level wildcard") << "plant/+" << false;
    QTest::newRow("multi-level wildcard") << "plant#" << false;
    QTest::newRow("leading slash") << "/plant" << false;
    QTest::newRow("trailing slash") << "plant/" << false;
    QTest::newRow("empty level") << "plant//line" << false;
}

void TestMqttMessage::topicPrefixes()
{
    QFETCH(QString, prefix);
    QFETCH(bool, usable);
    QCOMPARE(topicPrefixError(prefix).isEmpty(), usable);
    if (usable) {
        QCOMPARE(sampleTopic(prefix, "00-12-AB-CD"), prefix + "/00-12-AB-CD/sample");
        QCOMPARE(identityTopic(prefix, "00-12-AB-CD"), prefix + "/00-12-AB-CD/identity");
        QCOMPARE(statusTopic(prefix, "00-12-AB-CD"), prefix + "/00-12-AB-CD/status");
    }
}

void TestMqttMessage::brokerUrls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical"); // empty: refused
    QTest::newRow("plain") << "mqtt://broker.plant:1884"
                           << "mqtt://broker.plant:1884";
    QTest::newRow("default port") << "mqtt://10.0.0.5"
                                  << "mqtt://10.0.0.5:1883";
    QTest::newRow("tls default port") << "mqtts://broker"
                                      << "mqtts://broker:8883";
    QTest::newRow("IPv6") << "mqtt://[::1]:1883"
                          << "mqtt://[::1]:1883";
    QTest::newRow("other scheme") << "tcp://broker:1883"
                                  << "";
    QTest::newRow("port zero") << "mqtt://broker:0"
                               << "";
    QTest::newRow("port too large") << "mqtt://broker:65536"
                                    << "";
    QTest::newRow("credentials in the URL") << "mqtt://user:secret@broker:1883"
                                            << "";
    QTest::newRow("a path") << "mqtt://broker:1883/quva"
                            << "";
}

void TestMqttMessage::brokerUrls()
{
    QFETCH(QString, text);
    QFETCH(QString, canonical);
    QString error;
    const std::optional<MqttUrl> url = parseMqttUrl(text, error);
    QCOMPARE(url ? mqttUrlText(*url) : QString(), canonical);
    QCOMPARE(error.isEmpty(), bool(url));
}

void TestMqttMessage::options_data()
{
    QVERIFY(writeFile("login", "plant user:pass:word\nsecond line\n"));
    QVERIFY(writeFile("no-user", ":password\n"));
    QVERIFY(writeFile("ca.crt", "-----BEGIN CERTIFICATE-----\n"));
    const QStringList record = {"--record", "run.csv", "--port", "/dev/ttyUSB0"};
    const QStringList subscribe = {"--subscribe", "mqtt://broker", "--record", "all-{serial}.csv"};

    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("result");
    QTest::newRow("no broker") << record << "no broker";
    QTest::newRow("broker, defaults")
        << record + QStringList{"--mqtt", "mqtt://broker"}
        << "publish mqtt://broker:1883 prefix quva user  password  ca ";
    QTest::newRow("everything") << record + QStringList{"--mqtt",
                                                        "mqtts://broker:8884",
                                                        "--mqtt-cafile",
                                                        "ca.crt",
                                                        "--mqtt-password-file",
                                                        "login",
                                                        "--mqtt-prefix",
                                                        "plant/3"}
                                << "publish mqtts://broker:8884 prefix plant/3 user plant user "
                                   "password pass:word ca ca.crt";
    QTest::newRow("bad URL") << record + QStringList{"--mqtt", "broker:1883"}
                             << "Error: --mqtt: expected mqtt://HOST:PORT or mqtts://HOST:PORT, "
                                "got \"broker:1883\"";
    QTest::newRow("CA file without TLS")
        << record + QStringList{"--mqtt", "mqtt://broker", "--mqtt-cafile", "ca.crt"}
        << "Error: --mqtt-cafile needs an mqtts:// broker, got \"mqtt://broker\"";
    QTest::newRow("missing CA file")
        << record + QStringList{"--mqtt", "mqtts://broker", "--mqtt-cafile", "none.crt"}
        << "Error: --mqtt-cafile: cannot read \"none.crt\": No such file or directory";
    QTest::newRow("missing password file")
        << record + QStringList{"--mqtt", "mqtt://broker", "--mqtt-password-file", "none"}
        << "Error: --mqtt-password-file: cannot read \"none\": No such file or directory";
    QTest::newRow("password file without user")
        << record + QStringList{"--mqtt", "mqtt://broker", "--mqtt-password-file", "no-user"}
        << "Error: --mqtt-password-file: expected a first line user:password in \"no-user\"";
    QTest::newRow("wildcard prefix")
        << record + QStringList{"--mqtt", "mqtt://broker", "--mqtt-prefix", "plant/#"}
        << "Error: --mqtt-prefix: expected no wildcards + or # in a topic prefix, got \"plant/#\"";
    QTest::newRow("prefix without broker") << record + QStringList{"--mqtt-prefix", "plant"}
                                           << "Error: --mqtt-prefix needs --mqtt URL";
    QTest::newRow("consumer of every sensor")
        << subscribe << "subscribe mqtt://broker:1883 prefix quva serial  user ";
    QTest::newRow("consumer of one sensor")
        << QStringList{"--subscribe", "mqtt://broker",        "--record", "one.csv", "--serial",
                       "00-12-ab-cd", "--mqtt-password-file", "login"}
        << "subscribe mqtt://broker:1883 prefix quva serial 00-12-AB-CD user plant user";
    QTest::newRow("consumer of every sensor into one file")
        << QStringList{"--subscribe", "mqtt://broker", "--record", "all.csv"}
        << "Error: --subscribe without --serial takes every sensor and needs {serial} in the "
           "--record file name, got \"all.csv\"";
    QTest::newRow("consumer with a bad serial number")
        << subscribe + QStringList{"--serial", "0012ABCD"}
        << "Error: --serial: expected a serial number such as 00-12-AB-CD, got \"0012ABCD\"";
    QTest::newRow("consumer given a port") << subscribe + QStringList{"--port", "/dev/ttyUSB0"}
                                           << "Error: --port is for recording from a sensor, not "
                                              "with --subscribe";
    QTest::newRow("serial number without consumer")
        << record + QStringList{"--serial", "00-00-00-01"}
        << "Error: --serial needs --subscribe URL";
}

void TestMqttMessage::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, result);
    QCOMPARE(recordOrError(arguments), result);
}

// A bad option ends the program with exit code 2 before a file is made or a broker asked.
void TestMqttMessage::badOptionTouchesNothing()
{
    QFile::remove("never.csv");
    QProcess program;
    program.start(QUVA_EXPLORER_PATH, {"--record", "never.csv", "--port", "/dev/null", "--mqtt",
                                       "mqtt://127.0.0.1:1", "--mqtt-prefix", "a//b"});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 2);
    QCOMPARE(program.readAllStandardError(),
             QByteArray("Error: --mqtt-prefix: expected no empty topic levels (leading, trailing "
                        "or doubled /), got \"a//b\"\n"));
    QVERIFY(!QFile::exists("never.csv"));
}

void TestMqttMessage::rememberedPosition()
{
    QTemporaryDir folder;
    const QString file = folder.filePath("plant.csv");
    const QByteArray lines = "head\n" + QByteArray(5000, 'a') + "\nb\n";
    const QString to = "00-12-AB-CD mqtt://127.0.0.1:1883 quva";
    QVERIFY(writeFile(file, lines));
    QCOMPARE(rememberedMqttOffset(file, to, lines.size()), -1); // none yet
    QVERIFY(saveMqttPosition(file, {5006, to}));
    QCOMPARE(rememberedMqttOffset(file, to, lines.size()), 5006);
    // Only for the same serial, broker and prefix, and not past where the file ended.
    QCOMPARE(rememberedMqttOffset(file, "00-12-AB-CD mqtt://127.0.0.1:1884 quva", 9999), -1);
    QCOMPARE(rememberedMqttOffset(file, to, 5005), -1);
    // Another file in its place: a line changed near the start, or just before the offset.
    QByteArray changed = lines;
    QVERIFY(writeFile(file, changed.replace(0, 1, "H")));
    QCOMPARE(rememberedMqttOffset(file, to, lines.size()), -1);
    changed = lines;
    QVERIFY(writeFile(file, changed.replace(5004, 1, "c")));
    QCOMPARE(rememberedMqttOffset(file, to, lines.size()), -1);
}

QTEST_GUILESS_MAIN(TestMqttMessage)
#include "tst_mqttmessage.moc"
