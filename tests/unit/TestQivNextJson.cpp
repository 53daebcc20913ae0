// The cloud directory's answers as the client reads them: the members it relies on, the error
// naming the first bad one, and the masking of secrets in what is logged.
#include "QStringPrinter.h"

#include "QivNext/QivNextJson.h"

#include <gtest/gtest.h>

namespace {

using namespace QivNextJson;

TEST(QivNextJson, BadAnswersNameTheirMember)
{
    // In the identifier answer, successful may be a boolean or the text "true", and serverPort a
    // number or digit text within the port range (99999 fails); a false answer needs no other
    // members.
    const struct
    {
        const char *Body;
        const char *Error; // empty: read
    } identifierCases[] = {
        { R"({"successful":true,"konfexId":"11A2B","serverHostName":"zax.example","serverPort":"3333"})", "" },
        { R"({"successful":"true","konfexId":"11A2B","serverHostName":"zax.example","serverPort":3333})", "" },
        { R"({"successful":false,"errorMessage":"Access denied"})", "" },
        { R"({"successful":true,"konfexId":"11A2B","serverHostName":"zax.example"})", "serverPort: missing" },
        { R"({"successful":true,"konfexId":"11A2B","serverHostName":"h","serverPort":"99999"})",
            "serverPort: not a port number" },
        { R"({"successful":true,"konfexId":{"a":1},"serverHostName":"h","serverPort":1})", "konfexId: not a text" },
        { R"({"errorMessage":"x"})", "successful: missing" },
        { R"([1,2])", "the answer is not a JSON object" },
        { R"({"successful": tru)", "the answer is not a JSON object" },
        { "", "the answer is not a JSON object" },
    };
    for (const auto &c : identifierCases) {
        SCOPED_TRACE(c.Body);
        TGetKonfexIdentifierResponse response;
        QString error;
        // Read must succeed exactly when no error is expected, and the error text must match the
        // expected one in full.
        EXPECT_EQ(Read(QByteArray(c.Body), response, error), QString::fromUtf8(c.Error).isEmpty());
        EXPECT_EQ(error, QString::fromUtf8(c.Error));
    }

    const struct
    {
        const char *Body;
        // In the list answer, errors inside an array name the element by index and member path,
        // for example devices[1].id.
        const char *Error;
    } listCases[] = {
        { R"({"successful":true,"devices":[]})", "" },
        { R"({"successful":true})", "devices: missing" },
        { R"({"successful":false,"errorMessage":"Unauthorized"})", "" },
        { R"({"successful":true,"devices":{}})", "devices: not an array" },
        { R"({"successful":true,"devices":[{"id":"1"},7]})", "devices[1]: not an object" },
        { R"({"successful":true,"devices":[{"id":"1"},{"deviceType":"K"}]})", "devices[1].id: missing" },
        { R"({"successful":true,"devices":[{"id":"1","connectionInfos":[{"icc":[1]}]}]})",
            "devices[0].connectionInfos[0].icc: not a text" },
    };
    for (const auto &c : listCases) {
        SCOPED_TRACE(c.Body);
        TGetDeviceListResponse response;
        QString error;
        EXPECT_EQ(Read(QByteArray(c.Body), response, error), QString::fromUtf8(c.Error).isEmpty());
        EXPECT_EQ(error, QString::fromUtf8(c.Error));
    }
}

TEST(QivNextJson, DeviceFieldsAreReadAsTheDirectoryWritesThem)
{
    TGetDeviceListResponse response;
    QString error;
    // The first device gives its flag as the text "true", its serial as a number and its firmware
    // with a leading V and a trailing v; the second gives firmware as null and no connection
    // infos.
    ASSERT_TRUE(Read(QByteArrayLiteral(R"({"successful":true,"errorMessage":null,"hash":"h1","devices":[
        {"id":"02AABBCCDDEEFF","isBlocked":"true","isSuspended":false,"serialNumber":12,
         "firmwareVersion":"V2.1.0v","deviceType":"Kestrel4_S",
         "connectionInfos":[{"accountNumber":"1234","icc":"89"},{"accountNumber":"123","icc":"89"}]},
        {"id":"01000000A1F00C","firmwareVersion":null}]})"),
        response, error))
        << error.toStdString();
    EXPECT_TRUE(response.Successful);
    EXPECT_EQ(response.ErrorMessage, QString());
    ASSERT_EQ(response.Devices.size(), 2);
    const TDevice &first = response.Devices[0];
    EXPECT_TRUE(first.IsBlocked);
    EXPECT_FALSE(first.IsSuspended);
    // The number 12 is kept as the text "12", and the firmware loses its V and v to become
    // "2.1.0".
    EXPECT_EQ(first.SerialNumber, "12");
    EXPECT_EQ(first.FirmwareVersion, "2.1.0");
    EXPECT_EQ(first.Iccs(), "89");
    EXPECT_EQ(first.AccountNumbers(), "1234");
    EXPECT_EQ(response.Devices[1].FirmwareVersion, QString());
    EXPECT_TRUE(response.Devices[1].ConnectionInfos.isEmpty());
}

TEST(QivNextJson, RequestsCarryTheirMembersAndTheLogSeesNoSecret)
{
    const QByteArray login = AuthenticationRequest("Acme", "installer", "pa\"ss");
    // Request members come out in alphabetical order, and a quote in the password is escaped.
    EXPECT_EQ(login, R"({"companyName":"Acme","password":"pa\"ss","userName":"installer"})");
    EXPECT_EQ(GetDeviceListRequest("s-1"), R"({"hash":" ","sessionId":"s-1"})");
    EXPECT_EQ(GetKonfexIdentifierRequest("s-1", "02AA"), R"({"deviceId":"02AA","sessionId":"s-1"})");
    // Masked replaces the password and the sessionId with *** and keeps the other members; text
    // that is not JSON is logged only as its byte count, 14 here.
    EXPECT_EQ(Masked(login), R"({"companyName":"Acme","password":"***","userName":"installer"})");
    EXPECT_EQ(Masked(GetDeviceListRequest("s-1")), R"({"hash":" ","sessionId":"***"})");
    EXPECT_EQ(Masked("not json pa\"ss"), "(14 bytes)");
    // Both identifiers come out as 14 hex digits: 01 with 000000 before the two given parts, or 02
    // with the MAC address without its colons.
    EXPECT_EQ(QivNextIdentifiers::CentralServerDevice("A1F", "00C"), "01000000A1F00C");
    EXPECT_EQ(QivNextIdentifiers::ReceiverDevice("AA:BB:CC:DD:EE:FF"), "02AABBCCDDEEFF");
}

} // namespace
