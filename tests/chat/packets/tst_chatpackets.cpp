/*
 * Checks the chat datagram format from both sides: what the encoder writes is compared with bytes
 * put together by hand, and the decoder is fed such bytes, whole, damaged or cut short. The
 * helpers at the top build datagrams, change single fields in them and turn bodies into string
 * lists and back, so that one table row can describe any packet type. Encoder and decoder meet
 * only in the prefix, round trip and longest packet tests; elsewhere each is held against the
 * handmade bytes, so an error shared by both would still show. Further tests cover text cutting,
 * packet construction and the size of the receive buffer.
 */
#include "peer/ChatPacket.h"
#include "support/TestPlatform.h"

#include <QByteArray>
#include <QTest>

namespace {

// Datagrams are written out here field by field, independently of the encoder.
QByteArray Le16(uint16_t value) {
    QByteArray bytes;
    bytes.append(static_cast<char>(value & 0xFF));
    bytes.append(static_cast<char>(value >> 8));
    return bytes;
}

// The value goes through an unsigned type so that negative lengths can be written too: -1 becomes
// four bytes of 0xFF.
QByteArray Le32(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    QByteArray bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.append(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// 10.1.2.3, port 5678.
const QByteArray kOriginBytes("\x02\x00\x16\x2e\x0a\x01\x02\x03\0\0\0\0\0\0\0\0", 16);
// The same address as kOriginBytes. Port 5678 is 0x162E and stands there high byte first, unlike
// the packet's length and type, which are little-endian.
const CSockAddrIn kOrigin = CSockAddrIn::FromIPv4(0x0A010203, 5678);

// The closing zero is added explicitly, as it is part of the body on the wire and counts in its
// length.
QByteArray Str(const QByteArray& text) {
    return text + QByteArray(1, '\0');
}

// Layout by offset: magic at 0, version at 3, length at 4, type at 8, origin at 10, body at 26,
// then the terminator 0x03 and four padding zeros. The length covers everything up to and
// including the terminator but not the padding. For the body "abc" with its zero it is 27 + 4 =
// 31, the terminator lies at offset 30, and the datagram has 35 bytes.
QByteArray Datagram(uint16_t type, const QByteArray& body, uint8_t version = 1,
                    const QByteArray& origin = kOriginBytes) {
    return QByteArray("dv!") + QByteArray(1, static_cast<char>(version)) +
           Le32(27 + static_cast<int32_t>(body.size())) + Le16(type) + origin + body +
           QByteArray(1, '\x03') + QByteArray(4, '\0');
}

// Changes only the length field and leaves the bytes as they are, so the stated and the real size
// can be made to disagree.
QByteArray WithLength(QByteArray datagram, int32_t length) {
    datagram.replace(4, 4, Le32(length));
    return datagram;
}

// Works on its own copy, so one valid datagram can serve as the base of many rows. The offsets
// used are those of the layout in Datagram: 3 is the version, and 30 is the terminator of a HELLO
// from "abc".
QByteArray WithByte(QByteArray datagram, qsizetype offset, char value) {
    datagram[offset] = value;
    return datagram;
}

QByteArray Bytes(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// Decodes from a buffer of exactly the datagram's size, so the sanitizer build catches any
// read past it.
ChatDecodeResult Decode(const QByteArray& datagram) {
    const std::vector<uint8_t> exact(datagram.begin(), datagram.end());
    return DecodeChatDatagram(exact);
}

// NewChatBody picks the class from the type, and the class decides how many strings are used.
// Strings missing from the list are taken as empty; a body of another class, or none at all, is
// returned as it came. The flag of an info body is not set here.
std::unique_ptr<CChatBody> BodyOf(uint16_t type, const QList<QByteArray>& strings) {
    std::unique_ptr<CChatBody> body = NewChatBody(type);
    if (auto* text = dynamic_cast<CChatTextBody*>(body.get())) {
        text->SetHandle(strings.value(0).toStdString());
    } else if (auto* message = dynamic_cast<CChatMessageBody*>(body.get())) {
        message->SetHandle(strings.value(0).toStdString());
        message->SetText(strings.value(1).toStdString());
    } else if (auto* info = dynamic_cast<CChatInfoBody*>(body.get())) {
        info->SetVersion(strings.value(0).toStdString());
        info->SetEMail(strings.value(1).toStdString());
        info->SetLocation(strings.value(2).toStdString());
        info->SetComment(strings.value(3).toStdString());
    }
    return body;
}

// The counterpart of BodyOf: it lists the strings in wire order. A body without strings and a null
// body both give an empty list, and the flag of an info body is left out.
QList<QByteArray> StringsOf(const CChatBody* body) {
    auto q = [](const std::string& s) { return QByteArray::fromStdString(s); };
    if (const auto* text = dynamic_cast<const CChatTextBody*>(body)) {
        return {q(text->GetHandle())};
    }
    if (const auto* message = dynamic_cast<const CChatMessageBody*>(body)) {
        return {q(message->GetHandle()), q(message->GetText())};
    }
    if (const auto* info = dynamic_cast<const CChatInfoBody*>(body)) {
        return {q(info->GetVersion()), q(info->GetEMail()), q(info->GetLocation()),
                q(info->GetComment())};
    }
    return {};
}

QByteArray Encoded(uint16_t type, const QList<QByteArray>& strings) {
    CChatOutPacket packet(kOrigin, kOrigin, BodyOf(type, strings), type, false);
    // A failed encode gives an empty array, which Decode reports as dropped, so a test that
    // expects acceptance fails.
    if (!Encode(packet)) {
        return {};
    }
    return Bytes(packet.m_datagram);
}

} // namespace

// Lets the status be stored in a QVariant, which is how Qt Test carries the values of a data
// column such as the one in decodeRefuses_data.
Q_DECLARE_METATYPE(ChatDecodeStatus)

class ChatPacketsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots as tests in this order. A slot ending in _data is not a test;
    // it fills the table whose rows are passed one by one to the slot of the same name without the
    // ending.
    void helloOfAbcIsThirtyFiveBytes();
    void goodbyeIsThirtyOneBytes();
    void encodeWritesEveryBody_data();
    void encodeWritesEveryBody();
    void encodeTwiceReplacesTheBuffer();
    void absentBodyEncodesAsEmpty();
    void writeBodyRefusesTooSmallRoom();

    void constructorsFillDestinationAndSendTime();
    void socketAddressLayout();

    void decodeAccepts_data();
    void decodeAccepts();
    void decodeRefuses_data();
    void decodeRefuses();
    void everyPrefixIsRefused_data();
    void everyPrefixIsRefused();
    void roundTripKeepsEveryField_data();
    void roundTripKeepsEveryField();
    void bodyClassByType_data();
    void bodyClassByType();
    void handleIsTheFirstString();

    void cutText_data();
    void cutText();
    void textsAreCutToCapacity();
    void longestPacketsReachReceivers();
    void receiveBufferSize_data();
    void receiveBufferSize();
};

void ChatPacketsTest::helloOfAbcIsThirtyFiveBytes() {
    // The length 0x1F is 31: 26 bytes of header, 4 of body and the terminator. The last four zeros
    // are padding and bring the datagram to 35 bytes.
    const char expected[] = {'d',  'v',  '!',  0x01, 0x1F, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,
                             0x16, 0x2E, 0x0A, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x00, 'a',  'b',  'c',  0x00, 0x03, 0x00, 0x00, 0x00, 0x00};
    static_assert(sizeof expected == 35);
    CChatOutPacket packet(kOrigin, kOrigin, std::make_unique<CChatTextBody>("abc"), HELLO, false);
    QVERIFY(Encode(packet));
    QCOMPARE(Bytes(packet.m_datagram), QByteArray(expected, sizeof expected));
    // The body length counts the zero after the handle: three letters and one zero.
    QCOMPARE(packet.m_body->m_bodyLength, uint16_t(4));
}

void ChatPacketsTest::goodbyeIsThirtyOneBytes() {
    CChatOutPacket packet(kOrigin, kOrigin, std::make_unique<CChatBody>(), GOODBYE, false);
    QVERIFY(Encode(packet));
    // The sizes are passed along because the literals contain zeros, at which a plain conversion
    // would stop. With no body the length is 0x1B, or 27.
    const QByteArray expected =
        QByteArray("dv!\x01\x1B\0\0\0\x03\0", 10) + kOriginBytes + QByteArray("\x03\0\0\0\0", 5);
    QCOMPARE(Bytes(packet.m_datagram), expected);
    QCOMPARE(packet.m_datagram.size(), std::size_t(31));
    // Without a body the terminator follows the 26 header bytes directly.
    QCOMPARE(packet.m_datagram[26], uint8_t(3));
}

void ChatPacketsTest::encodeWritesEveryBody_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<QByteArray>>("strings");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("HELLO_REPLY") << int(HELLO_REPLY) << QList<QByteArray>{"Zed"}
                                 << QByteArray("Zed\0", 4);
    QTest::newRow("HELLO, empty handle")
        << int(HELLO) << QList<QByteArray>{""} << QByteArray("\0", 1);
    QTest::newRow("MESSAGE") << int(MESSAGE) << QList<QByteArray>{"bob", "hi there"}
                             << QByteArray("bob\0hi there\0", 13);
    // The handle with its zero takes 4 bytes and the empty text still takes one, so the body has
    // 5.
    QTest::newRow("MESSAGE, empty text ends in two zeros")
        << int(MESSAGE) << QList<QByteArray>{"bob", ""} << QByteArray("bob\0\0", 5);
    QTest::newRow("HAIL") << int(HAIL) << QList<QByteArray>{"amy"} << QByteArray("amy\0", 4);
    QTest::newRow("INFO_REQUEST") << int(INFO_REQUEST) << QList<QByteArray>{"amy"}
                                  << QByteArray("amy\0", 4);
    // The strings with their zeros take 12, 6, 6 and 3 bytes, and the flag, itself zero here, is
    // the 28th.
    QTest::newRow("INFO_REPLY, flag after the fourth zero")
        << int(INFO_REPLY) << QList<QByteArray>{"0, 0, 1, 31", "a@b.c", "Leeds", "hi"}
        << QByteArray("0, 0, 1, 31\0a@b.c\0Leeds\0hi\0\0", 28);
    // Four zeros for the empty strings and one byte for the flag.
    QTest::newRow("INFO_REPLY, all empty")
        << int(INFO_REPLY) << QList<QByteArray>{"", "", "", ""} << QByteArray(5, '\0');
    // The length is counted in bytes, not characters: the accented letter takes two, which makes 7
    // for the handle and 8 with its zero.
    QTest::newRow("UTF-8 handle") << int(HELLO) << QList<QByteArray>{"J\xc3\xbcrgen"}
                                  << QByteArray("J\xc3\xbcrgen\0", 8);
}

void ChatPacketsTest::encodeWritesEveryBody() {
    QFETCH(int, type);
    QFETCH(QList<QByteArray>, strings);
    QFETCH(QByteArray, body);
    CChatOutPacket packet(kOrigin, kOrigin, BodyOf(uint16_t(type), strings), uint16_t(type), false);
    QVERIFY(Encode(packet));
    QCOMPARE(Bytes(packet.m_datagram), Datagram(uint16_t(type), body));
    QCOMPARE(qsizetype(packet.m_body->m_bodyLength), body.size());
}

void ChatPacketsTest::encodeTwiceReplacesTheBuffer() {
    auto body = std::make_unique<CChatMessageBody>("bob", "a much longer first line");
    // The packet takes over this same object, so the pointer stays usable after the move and lets
    // the text be changed between two encodes.
    CChatMessageBody* message = body.get();
    CChatOutPacket packet(kOrigin, kOrigin, std::move(body), MESSAGE, false);
    QVERIFY(Encode(packet));
    const std::vector<uint8_t> first = packet.m_datagram;
    // A second encode that appended to the buffer, instead of starting it afresh, would give a
    // longer datagram here.
    QVERIFY(Encode(packet));
    QCOMPARE(packet.m_datagram, first);

    // The new text is shorter than the first, so leftovers of the earlier encode would show as
    // extra bytes at the end.
    message->SetText("short");
    QVERIFY(Encode(packet));
    QCOMPARE(Bytes(packet.m_datagram), Datagram(MESSAGE, QByteArray("bob\0short\0", 10)));
}

void ChatPacketsTest::absentBodyEncodesAsEmpty() {
    // A missing body is written like one of zero bytes, whatever the type: the terminator follows
    // the origin and the length is 27.
    CChatOutPacket packet(kOrigin, kOrigin, nullptr, HELLO, false);
    QVERIFY(Encode(packet));
    QCOMPARE(Bytes(packet.m_datagram), Datagram(HELLO, {}));
}

void ChatPacketsTest::writeBodyRefusesTooSmallRoom() {
    // This body needs 4 + 3 = 7 bytes, zeros included.
    CChatMessageBody body("abc", "de");
    std::array<uint8_t, 8> room{};
    // The filler makes any write past the room that was handed over visible.
    room.fill(0xEE);
    // One byte short: the call must fail, leave the byte behind the span alone and keep the body
    // length at 0.
    QVERIFY(!body.WriteBody(std::span(room).first(6)));
    QCOMPARE(room[6], uint8_t(0xEE));
    QCOMPARE(body.m_bodyLength, uint16_t(0));
    // An exact fit must succeed without touching the eighth byte.
    QVERIFY(body.WriteBody(std::span(room).first(7)));
    QCOMPARE(body.m_bodyLength, uint16_t(7));
    QCOMPARE(room[7], uint8_t(0xEE));

    // The strings take 2 + 1 + 1 + 1 bytes and the flag one more. Five bytes hold all the strings,
    // so the first call can fail only because of the flag.
    CChatInfoBody info("v", "", "", "");
    std::array<uint8_t, 6> infoRoom{};
    QVERIFY(!info.WriteBody(std::span(infoRoom).first(5)));
    QVERIFY(info.WriteBody(infoRoom));
}

void ChatPacketsTest::constructorsFillDestinationAndSendTime() {
    TestPlatform platform;
    // A set time makes the send time predictable; the tracked packet below must carry exactly this
    // value.
    platform.clock().setNow(900000000);
    const CSockAddrIn destination = CSockAddrIn::FromIPv4(0xC0A80001, 5678);

    CChatOutPacket tracked(destination, kOrigin, std::make_unique<CChatTextBody>("a"), HELLO, true);
    QCOMPARE(tracked.m_sendTime, 900000000);
    QVERIFY(tracked.IsTracked());
    QCOMPARE(tracked.m_destination, destination);
    QVERIFY(tracked.m_destinationHost.empty());
    QVERIFY(tracked.m_datagram.empty());

    // A destination given by name is kept as name and port, and the socket address stays empty:
    // the constructor does not resolve it. As the packet is not tracked, its send time is 0
    // although the clock stands at 900000000.
    CChatOutPacket byHost("peer.example.net", 6000, kOrigin, nullptr, GOODBYE, false);
    QCOMPARE(byHost.m_sendTime, 0);
    QVERIFY(!byHost.IsTracked());
    QVERIFY(byHost.m_destination.IsEmpty());
    QCOMPARE(byHost.m_destinationHost, std::string("peer.example.net"));
    QCOMPARE(byHost.m_destinationPort, uint16_t(6000));
    QCOMPARE(byHost.m_origin, kOrigin);
    QCOMPARE(byHost.m_type, uint16_t(GOODBYE));
}

void ChatPacketsTest::socketAddressLayout() {
    // The raw bytes hold port and address in network order, while the getters below return them as
    // ordinary numbers, so both views of the same address are checked.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(kOrigin.Bytes().data()), 16), kOriginBytes);
    QCOMPARE(kOrigin.GetFamily(), uint16_t(2));
    QCOMPARE(kOrigin.GetPort(), uint16_t(5678));
    QCOMPARE(kOrigin.GetIPv4(), 0x0A010203u);
    QVERIFY(!kOrigin.IsEmpty());
    QVERIFY(CSockAddrIn().IsEmpty());
}

void ChatPacketsTest::decodeAccepts_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<QByteArray>>("strings");

    const QByteArray hello = Datagram(HELLO, Str("abc"));
    QTest::newRow("HELLO") << hello << int(HELLO) << QList<QByteArray>{"abc"};
    // Only versions above 1 count as newer; a lower one is read like version 1.
    QTest::newRow("version 0") << WithByte(hello, 3, '\0') << int(HELLO)
                               << QList<QByteArray>{"abc"};
    // The first 31 bytes end with the terminator, so just the four padding bytes are missing.
    QTest::newRow("no padding") << hello.left(31) << int(HELLO) << QList<QByteArray>{"abc"};
    // The junk consists of terminator bytes, so a decoder that searched for the terminator from
    // the end, instead of going by the length, would be misled.
    QTest::newRow("junk after the padding")
        << hello + QByteArray(50, '\x03') << int(HELLO) << QList<QByteArray>{"abc"};
    QTest::newRow("GOODBYE") << Datagram(GOODBYE, {}) << int(GOODBYE) << QList<QByteArray>{};
    QTest::newRow("MESSAGE, empty text")
        << Datagram(MESSAGE, Str("bob") + Str("")) << int(MESSAGE) << QList<QByteArray>{"bob", ""};
    // The flag takes a value other than the encoder's zero to show that it does not decide on
    // acceptance.
    QTest::newRow("INFO_REPLY") << Datagram(INFO_REPLY, Str("1") + Str("e") + Str("l") + Str("c") +
                                                            QByteArray("\x5a"))
                                << int(INFO_REPLY) << QList<QByteArray>{"1", "e", "l", "c"};
    // The terminator follows the fourth string's zero, where the flag would be.
    QTest::newRow("INFO_REPLY without flag")
        << Datagram(INFO_REPLY, Str("1") + Str("e") + Str("l") + Str("c")) << int(INFO_REPLY)
        << QList<QByteArray>{"1", "e", "l", "c"};
    // Received texts are kept as far as the datagram holds them, longer than anything typed.
    QTest::newRow("MESSAGE of 3500 bytes")
        << Datagram(MESSAGE, Str("bob") + Str(QByteArray(3500, 'm'))) << int(MESSAGE)
        << QList<QByteArray>{"bob", QByteArray(3500, 'm')};
    // The handle has 4068 bytes, its zero makes 4069, and with the 27 others the length is exactly
    // 4096, the largest that is accepted.
    QTest::newRow("HELLO, handle to the largest length")
        << Datagram(HELLO, Str(QByteArray(4096 - 28, 'h'))) << int(HELLO)
        << QList<QByteArray>{QByteArray(4096 - 28, 'h')};
    // Three strings of 1001 bytes, one of 1065 and the flag make a body of 4069 bytes, so the
    // length is again 4096.
    QTest::newRow("INFO_REPLY, texts to the largest length")
        << Datagram(INFO_REPLY, Str(QByteArray(1000, 'v')) + Str(QByteArray(1000, 'e')) +
                                    Str(QByteArray(1000, 'l')) + Str(QByteArray(1064, 'c')) + "\1")
        << int(INFO_REPLY)
        << QList<QByteArray>{QByteArray(1000, 'v'), QByteArray(1000, 'e'), QByteArray(1000, 'l'),
                             QByteArray(1064, 'c')};
    // Bytes between the body's end and the terminator are not looked at.
    QTest::newRow("L 4096, terminator at 4095")
        << Datagram(HAIL, Str("abc") + QByteArray(4096 - 31, 'x')) << int(HAIL)
        << QList<QByteArray>{"abc"};
    // Neither the family nor the eight bytes after the address are checked; decodeAccepts compares
    // all 16 bytes, so they must come through unchanged.
    QTest::newRow("unknown family in the origin")
        << Datagram(HELLO, Str("abc"), 1,
                    QByteArray("\x07\x00\x16\x2e\x0a\x01\x02\x03\1\2\3\4\5\6\7\x08", 16))
        << int(HELLO) << QList<QByteArray>{"abc"};
}

void ChatPacketsTest::decodeAccepts() {
    QFETCH(QByteArray, datagram);
    QFETCH(int, type);
    QFETCH(QList<QByteArray>, strings);
    const ChatDecodeResult result = Decode(datagram);
    QCOMPARE(result.status, ChatDecodeStatus::Accepted);
    QVERIFY(result.packet);
    const CChatInPacket& packet = *result.packet;
    QCOMPARE(packet.m_type, uint16_t(type));
    // The packet keeps the datagram as received, including the padding and whatever follows it.
    QCOMPARE(Bytes(packet.m_datagram), datagram);
    // The origin comes from the 16 bytes at offset 10 of the datagram.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(packet.m_origin.Bytes().data()), 16),
             datagram.mid(10, 16));
    QCOMPARE(StringsOf(packet.m_body.get()), strings);
    QCOMPARE(packet.m_missCount, 0);
}

void ChatPacketsTest::decodeRefuses_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<ChatDecodeStatus>("status");
    const auto dropped = ChatDecodeStatus::Dropped;
    const auto newer = ChatDecodeStatus::NewerVersion;
    // Many rows below spoil one thing in this valid datagram of 35 bytes, whose length is 31 and
    // whose terminator lies at offset 30.
    const QByteArray hello = Datagram(HELLO, Str("abc"));

    QTest::newRow("empty") << QByteArray() << dropped;
    QTest::newRow("magic only") << QByteArray("dv!") << dropped;
    QTest::newRow("wrong magic") << WithByte(hello, 2, '?') << dropped;
    QTest::newRow("version 2") << WithByte(hello, 3, '\x02') << newer;
    QTest::newRow("version 255") << WithByte(hello, 3, '\xff') << newer;
    // Four bytes are enough for this verdict, so the version has to be judged before the size of
    // the rest.
    QTest::newRow("version 2, nothing after it") << QByteArray("dv!\x02") << newer;
    // The magic comes first: without it the version byte means nothing, and the datagram is
    // dropped rather than reported as newer.
    QTest::newRow("wrong magic, version 2")
        << WithByte(WithByte(hello, 0, 'D'), 3, '\x02') << dropped;
    QTest::newRow("header without terminator") << hello.left(26) << dropped;
    // The smallest possible length is 27, the header and the terminator, so 26 is one too few.
    QTest::newRow("L 26") << WithLength(hello, 26) << dropped;
    QTest::newRow("L 0") << WithLength(hello, 0) << dropped;
    QTest::newRow("L negative") << WithLength(hello, -1) << dropped;
    // One more than the 35 bytes received, padding included.
    QTest::newRow("L beyond the received bytes") << WithLength(hello, 36) << dropped;
    // The body has 4 + 4066 bytes, which makes the length 4097, one above the limit. The datagram
    // is otherwise well formed, so only the limit can refuse it.
    QTest::newRow("L 4097") << Datagram(HAIL, Str("abc") + QByteArray(4097 - 31, 'x')) << dropped;
    QTest::newRow("wrong terminator") << WithByte(hello, 30, '\x04') << dropped;
    // The length of 31 puts the terminator at offset 30 and nowhere else; finding it at 31 is not
    // good enough.
    QTest::newRow("terminator one byte late")
        << WithByte(WithByte(hello, 30, '\0'), 31, '\x03') << dropped;
    QTest::newRow("type 0") << Datagram(0, Str("abc")) << dropped;
    QTest::newRow("type 8") << Datagram(8, Str("abc")) << dropped;
    // The low byte alone would be a valid HELLO, so this row fails if only one byte of the type is
    // looked at.
    QTest::newRow("type 0x0101") << Datagram(0x0101, Str("abc")) << dropped;
    // The padding behind the terminator contains zeros, but they lie outside the body and must not
    // end the handle.
    QTest::newRow("handle without its zero") << Datagram(HELLO, "abc") << dropped;
    // Cut right after the terminator, so no zero follows the handle at all and a search for one
    // would run off the buffer.
    QTest::newRow("handle running to the last byte") << Datagram(HELLO, "abc").left(30) << dropped;
    // The text is missing altogether. Reading on would take the terminator for a text of one
    // character that ends at the first padding zero.
    QTest::newRow("MESSAGE with one string") << Datagram(MESSAGE, Str("bob")) << dropped;
    QTest::newRow("INFO_REPLY with three strings")
        << Datagram(INFO_REPLY, Str("1") + Str("e") + Str("l")) << dropped;
    QTest::newRow("broadcast origin")
        << Datagram(HELLO, Str("abc"), 1,
                    QByteArray("\x02\x00\x16\x2e\xff\xff\xff\xff\0\0\0\0\0\0\0\0", 16))
        << dropped;
}

void ChatPacketsTest::decodeRefuses() {
    QFETCH(QByteArray, datagram);
    QFETCH(ChatDecodeStatus, status);
    const ChatDecodeResult result = Decode(datagram);
    QCOMPARE(result.status, status);
    QVERIFY(!result.packet);
}

void ChatPacketsTest::everyPrefixIsRefused_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::newRow("HELLO") << Encoded(HELLO, {"abc"});
    QTest::newRow("GOODBYE") << Encoded(GOODBYE, {});
    QTest::newRow("MESSAGE") << Encoded(MESSAGE, {"bob", "hello"});
    QTest::newRow("INFO_REPLY") << Encoded(INFO_REPLY, {"1, 2, 3, 4", "a@b", "here", "x"});
}

void ChatPacketsTest::everyPrefixIsRefused() {
    QFETCH(QByteArray, datagram);
    // The size up to and including the terminator. For the HELLO it is 35 - 4 = 31, so prefixes of
    // 0 to 30 bytes must be dropped and those of 31 to 35 accepted.
    const qsizetype length = datagram.size() - 4;
    QCOMPARE(Decode(datagram).status, ChatDecodeStatus::Accepted);
    for (qsizetype size = 0; size < length; ++size) {
        const ChatDecodeResult result = Decode(datagram.left(size));
        QVERIFY2(result.status == ChatDecodeStatus::Dropped && !result.packet,
                 qPrintable(QStringLiteral("prefix of %1 bytes").arg(size)));
    }
    // The padding is not needed.
    for (qsizetype size = length; size <= datagram.size(); ++size) {
        QCOMPARE(Decode(datagram.left(size)).status, ChatDecodeStatus::Accepted);
    }
}

void ChatPacketsTest::roundTripKeepsEveryField_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<QByteArray>>("strings");
    QTest::newRow("HELLO") << int(HELLO) << QList<QByteArray>{"abc"};
    QTest::newRow("HELLO_REPLY") << int(HELLO_REPLY) << QList<QByteArray>{"Zo\xc3\xab"};
    QTest::newRow("GOODBYE") << int(GOODBYE) << QList<QByteArray>{};
    // Line breaks inside a text must come back byte for byte.
    QTest::newRow("MESSAGE") << int(MESSAGE) << QList<QByteArray>{"bob", "hi\r\nthere"};
    QTest::newRow("HAIL") << int(HAIL) << QList<QByteArray>{"amy"};
    QTest::newRow("INFO_REQUEST") << int(INFO_REQUEST) << QList<QByteArray>{"amy"};
    QTest::newRow("INFO_REPLY") << int(INFO_REPLY)
                                << QList<QByteArray>{"0, 0, 1, 31", "a@b.c", "Leeds", ""};
}

void ChatPacketsTest::roundTripKeepsEveryField() {
    QFETCH(int, type);
    QFETCH(QList<QByteArray>, strings);
    const ChatDecodeResult result = Decode(Encoded(uint16_t(type), strings));
    QCOMPARE(result.status, ChatDecodeStatus::Accepted);
    QCOMPARE(result.packet->m_type, uint16_t(type));
    QCOMPARE(result.packet->m_origin, kOrigin);
    QCOMPARE(StringsOf(result.packet->m_body.get()), strings);
    // StringsOf leaves the flag out, so it is compared separately. Should the body be of another
    // class, the reference cast throws.
    if (type == INFO_REPLY) {
        const auto& info = dynamic_cast<const CChatInfoBody&>(*result.packet->m_body);
        QCOMPARE(info.GetFlags(), kChatInfoFlags);
    }
}

void ChatPacketsTest::bodyClassByType_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("className");
    // An empty class name stands for no body: 0 and 8 lie just outside the known types.
    QTest::newRow("0") << 0 << QByteArray();
    QTest::newRow("HELLO") << int(HELLO) << QByteArray("CChatTextBody");
    QTest::newRow("HELLO_REPLY") << int(HELLO_REPLY) << QByteArray("CChatTextBody");
    QTest::newRow("GOODBYE") << int(GOODBYE) << QByteArray("CChatBody");
    QTest::newRow("MESSAGE") << int(MESSAGE) << QByteArray("CChatMessageBody");
    QTest::newRow("HAIL") << int(HAIL) << QByteArray("CChatTextBody");
    QTest::newRow("INFO_REQUEST") << int(INFO_REQUEST) << QByteArray("CChatTextBody");
    QTest::newRow("INFO_REPLY") << int(INFO_REPLY) << QByteArray("CChatInfoBody");
    QTest::newRow("8") << 8 << QByteArray();
}

void ChatPacketsTest::bodyClassByType() {
    QFETCH(int, type);
    QFETCH(QByteArray, className);
    const std::unique_ptr<CChatBody> body = NewChatBody(uint16_t(type));
    QCOMPARE(body ? QByteArray(body->GetRuntimeClass()) : QByteArray(), className);
}

void ChatPacketsTest::handleIsTheFirstString() {
    QCOMPARE(Decode(Datagram(HAIL, Str("amy"))).packet->GetHandle(), std::string("amy"));
    QCOMPARE(Decode(Datagram(MESSAGE, Str("bob") + Str("hi"))).packet->GetHandle(),
             std::string("bob"));
    // A packet without strings has an empty handle, and so has an INFO_REPLY, whose first string
    // is the version and not a handle.
    QCOMPARE(Decode(Datagram(GOODBYE, {})).packet->GetHandle(), std::string());
    QCOMPARE(Decode(Datagram(INFO_REPLY, Str("v") + Str("e") + Str("l") + Str("c") + "\1"))
                 .packet->GetHandle(),
             std::string());
}

void ChatPacketsTest::cutText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QByteArray>("cut");
    QTest::newRow("fits") << QByteArray("abc") << 3 << QByteArray("abc");
    QTest::newRow("ASCII") << QByteArray("abcdef") << 4 << QByteArray("abcd");
    QTest::newRow("nothing") << QByteArray("abc") << 0 << QByteArray();
    // A cut at 3 would keep only the first half of the last character, so it moves back to 2.
    QTest::newRow("two-byte character on the edge")
        << QByteArray("ab\xc3\xa9") << 3 << QByteArray("ab");
    QTest::newRow("two-byte character inside")
        << QByteArray("a\xc3\xa9z") << 3 << QByteArray("a\xc3\xa9");
    // Two of the three bytes would fit after the letter; an incomplete character goes entirely,
    // which leaves one byte.
    QTest::newRow("three-byte character, two bytes in")
        << QByteArray("a\xe2\x82\xac") << 3 << QByteArray("a");
    QTest::newRow("four-byte character, three bytes in")
        << QByteArray("ab\xf0\x9f\x98\x80") << 5 << QByteArray("ab");
    QTest::newRow("four-byte character whole")
        << QByteArray("ab\xf0\x9f\x98\x80z") << 6 << QByteArray("ab\xf0\x9f\x98\x80");
    // These bytes belong to no character, so there is no start to go back to. The cut stays at the
    // capacity instead of dropping the whole run.
    QTest::newRow("run of stray continuation bytes")
        << QByteArray("a\x80\x80\x80\x80\x80") << 5 << QByteArray("a\x80\x80\x80\x80");
}

void ChatPacketsTest::cutText() {
    QFETCH(QByteArray, text);
    QFETCH(int, capacity);
    QFETCH(QByteArray, cut);
    // The result is a view and owns no bytes, so the full text is kept in a variable of its own
    // until the comparison is done.
    const std::string whole = text.toStdString();
    const std::string_view result = CutText(whole, std::size_t(capacity));
    QCOMPARE(QByteArray(result.data(), qsizetype(result.size())), cut);
}

void ChatPacketsTest::textsAreCutToCapacity() {
    // 'a' then two-byte characters: the cut falls inside one of them.
    QByteArray accented("a");
    // Makes 401 bytes in which characters end only at odd lengths: 1, 3, 5 and so on. An even
    // capacity therefore splits one, and the kept handle is a byte shorter than the capacity.
    for (int i = 0; i < 200; ++i) {
        accented += "\xc3\xa9";
    }
    CChatTextBody hello(accented.toStdString());
    QCOMPARE(hello.GetHandle().size(), kChatHandleCapacity - 1);

    // Single-byte characters can be cut anywhere, so here each text fills its capacity exactly.
    CChatInfoBody info(std::string(1000, 'v'), std::string(1000, 'e'), std::string(1000, 'l'),
                       std::string(1000, 'c'));
    QCOMPARE(info.GetVersion().size(), kChatVersionCapacity);
    QCOMPARE(info.GetEMail().size(), kChatEMailCapacity);
    QCOMPARE(info.GetLocation().size(), kChatLocationCapacity);
    QCOMPARE(info.GetComment().size(), kChatCommentCapacity);
}

void ChatPacketsTest::longestPacketsReachReceivers() {
    // One such text alone would exceed the largest length, so the packets fit only because each
    // body cuts its texts when they are set.
    const QByteArray huge(5000, 'x');
    for (const QByteArray& datagram :
         {Encoded(MESSAGE, {huge, huge}), Encoded(INFO_REPLY, {huge, huge, huge, huge})}) {
        // The four padding bytes don't count in the length. If encoding failed, the array would be
        // empty and pass this check, but the next one would catch it.
        QVERIFY(datagram.size() - 4 <= kChatMaxLength);
        QCOMPARE(Decode(datagram).status, ChatDecodeStatus::Accepted);
    }
}

void ChatPacketsTest::receiveBufferSize_data() {
    QTest::addColumn<qulonglong>("maxDatagram");
    QTest::addColumn<qulonglong>("size");
    // Zero means that the limit is unknown, and the full 10000 bytes are used.
    QTest::newRow("no limit given") << 0ull << 10000ull;
    // Otherwise the smaller of the limit and 10000 is taken: 8192 here, and 10000 for the UDP
    // maximum of 65507.
    QTest::newRow("small limit") << 8192ull << 8192ull;
    QTest::newRow("exactly 10000") << 10000ull << 10000ull;
    QTest::newRow("UDP maximum") << 65507ull << 10000ull;
}

void ChatPacketsTest::receiveBufferSize() {
    QFETCH(qulonglong, maxDatagram);
    QFETCH(qulonglong, size);
    QCOMPARE(qulonglong(ChatReceiveBufferSize(std::size_t(maxDatagram))), size);
}

// The platform fixture looks for this process's windows, which needs a QApplication.
QTEST_MAIN(ChatPacketsTest)
#include "tst_chatpackets.moc"
