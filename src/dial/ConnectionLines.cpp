/*
 * Turns the record of a call into the texts of the connection pane and paints that pane.
 * UpdateCallTexts has the provider price the call and leaves elapsed time, cost and rate in the
 * record's text buffers; ConnectionLineTexts reads the same record, so its rate line shows what
 * the last update stored. Painting works on line objects and fonts that the caller passes in:
 * CellFont fits a font to a pixel height, DrawConnectionLines stacks the lines from the top, and
 * DrawProductName writes the name along the left edge.
 */
#include "dial/ConnectionLines.h"

#include "billing/ProviderObj.h"
#include "common/ConnectObj.h"
#include "common/Format.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace {

constexpr std::size_t kLineBuffer = 300;
constexpr int kLineMargin = 10;
constexpr int kProductNameHeight = 32;
constexpr int kProductNameLift = 5;

// The round trip through the char array is what shortens the text; a text that fits comes back
// with its content kept.
QString CutToLineBuffer(const QString& text) {
    char buffer[kLineBuffer];
    StoreText(buffer, text);
    return BufferText(buffer);
}

// A "%.2f" text of the record shown as money.
template <std::size_t N> QString CurrencyOf(const char (&plain)[N]) {
    // toFloat gives 0 for a text that is not a number, so an empty buffer is shown as a zero
    // amount.
    return CurrencyText(BufferText(plain).toFloat());
}

// The callers below deal with the empty text first, so for them this only sorts out "N/A".
bool IsGiven(const QString& text) {
    return !text.isEmpty() && text != QLatin1String("N/A");
}

} // namespace

std::vector<CLineText> ConnectionLineTexts(const CConnectObj& record) {
    const CConnectedToInfo* window = record.m_connectedWindow.get();
    const QString speed = window != nullptr ? BufferText(window->m_speedText) : QString();
    const QString detail = window != nullptr ? BufferText(window->m_detailText) : QString();
    const QString ip = BufferText(record.m_ipAddress);
    const QString serverIp = BufferText(record.m_serverIpAddress);
    const QString ipx = BufferText(record.m_ipxAddress);
    const QString netbeui = BufferText(record.m_netbeuiName);

    // The order of the add calls is the order of the lines. It differs from the numeric order of
    // the ids: host and protocol lines come before LINE_DEVICE, although its id is 2.
    std::vector<CLineText> lines;
    const auto add = [&lines](int32_t id, const QString& text) {
        lines.push_back({id, CutToLineBuffer(text), id == LINE_CONNECTED});
    };
    // Both values go into one arg call, which replaces the markers in a single pass; a "%2" inside
    // an entry name is therefore not taken for the speed's marker.
    add(LINE_CONNECTED,
        QStringLiteral("Connected to %1 at %2 bps").arg(BufferText(record.m_entryName), speed));
    add(LINE_RATE, QStringLiteral("Rate: %1/Min").arg(CurrencyOf(record.m_rateText)));
    // The address text has three cases: empty gives one line saying the address is unspecified,
    // "N/A" gives no line, and a real address gives a host line and an address line. IPX and
    // NetBEUI follow the same pattern with one line each.
    if (ip.isEmpty()) {
        add(LINE_HOST, QStringLiteral("TCP/IP protocol established, unspecified host address"));
    } else if (IsGiven(ip)) {
        add(LINE_HOST, QStringLiteral("Your host name: %1").arg(BufferText(record.m_hostName)));
        QString address = QStringLiteral("Your IP address: %1").arg(ip);
        if (!serverIp.isEmpty()) {
            address += QStringLiteral(", server IP: %1").arg(serverIp);
        }
        add(LINE_IP, address);
    }
    if (ipx.isEmpty()) {
        add(LINE_IPX, QStringLiteral("IPX protocol established, unspecified host address"));
    } else if (IsGiven(ipx)) {
        add(LINE_IPX, QStringLiteral("IPX address is %1").arg(ipx));
    }
    if (netbeui.isEmpty()) {
        add(LINE_NETBEUI, QStringLiteral("NetBEUI protocol established, unspecified host address"));
    } else if (IsGiven(netbeui)) {
        add(LINE_NETBEUI, QStringLiteral("NetBEUI workstation address %1, lana %2")
                              .arg(netbeui)
                              .arg(record.m_lana));
    }
    add(LINE_DEVICE, QStringLiteral("Device is a %1 %2")
                         .arg(BufferText(record.m_deviceName), BufferText(record.m_deviceType)));
    add(LINE_CONNECT_TYPE, QStringLiteral("Connect type: %1 system").arg(detail));
    return lines;
}

QString UpdateCallTexts(CConnectObj& record, CProviderObj& provider, int32_t now) {
    // The time and the elapsed span must be set before UpdateBilling, and the cost and rate are
    // read only after it. With a connect time of 1000 and now at 1090, the span is 90.
    provider.m_now = now;
    provider.m_callElapsed = now - record.m_connectTime;
    StoreText(record.m_elapsedText, FormatSpan(provider.m_callElapsed));
    const CConnectedToInfo* window = record.m_connectedWindow.get();
    provider.UpdateBilling(record.m_connectTime, BufferText(record.m_entryName), BILLING_UPDATE,
                           window != nullptr ? BufferText(window->m_speedText) : QString());
    StoreText(record.m_costText, QString::asprintf("%.2f", double(provider.m_callCost)));
    StoreText(record.m_rateText, QString::asprintf("%.2f", double(provider.m_currentRate)));
    return BufferText(record.m_elapsedText) + QStringLiteral(", ") + CurrencyOf(record.m_costText);
}

void InstallFontSubstitutes() {
    QFont::insertSubstitutions(QStringLiteral("Comic Sans MS"),
                               {QStringLiteral("Comic Neue"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("DejaVu Sans")});
    // The names are listed in order of preference. Qt does not add a name that is already in a
    // family's list, so a repeated call changes nothing.
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
}

QFont CellFont(const QString& family, int cellHeight, QPaintDevice* device) {
    QFont font(family);
    font.setWeight(QFont::Bold);
    // The height asked for is the whole character cell, not the em size Qt takes.
    font.setPixelSize(cellHeight);
    const int measured = QFontMetrics(font, device).height();
    if (measured > 0 && measured != cellHeight) {
        // Scales the size by the ratio of wanted to measured height. For a cell of 32 that
        // measures 37, 32 * 32 / 37 gives 27. The division rounds down, and the lower limit of 1
        // keeps the size valid for setPixelSize.
        font.setPixelSize(std::max(1, cellHeight * cellHeight / measured));
    }
    return font;
}

void DrawConnectionLines(QPainter& painter, CConnLineList& lines, int clientWidth,
                         const CLineFonts& fonts) {
    int y = 0;
    bool first = true;
    for (const std::unique_ptr<CConnLine>& line : lines) {
        painter.setFont(line->m_emphasis ? fonts.big : fonts.small);
        const int height = line->m_emphasis ? fonts.bigHeight : fonts.smallHeight;
        const int textWidth = painter.fontMetrics().horizontalAdvance(line->m_text);
        // Centres the text with a margin on both sides. For a width of 300 and a text of 100, left
        // is 90 and right is 210. A text wider than the pane gets a negative left and is cut at
        // both ends.
        const int left = clientWidth / 2 - textWidth / 2 - kLineMargin;
        const int right = clientWidth / 2 + textWidth / 2 + kLineMargin;
        const QRect rect(left, y, right - left, height);
        painter.setPen(first ? QColor(0, 0, 255) : QColor(0, 0, 0));
        painter.drawText(rect, line->m_format, line->m_text);
        line->m_lastRect = rect;
        y += height;
        first = false;
    }
}

// A wider face than Arial's (DejaVu, when nothing else is installed) would run the name
// off the top of the pane: such a face is made smaller until the whole name fits.
QFont ProductNameFont(const QString& first, const QString& second, int clientHeight,
                      QPaintDevice* device) {
    QFont font = CellFont(QStringLiteral("Arial"), kProductNameHeight, device);
    // "95" starts where "Dialvane " ends; only its ink has to stay inside.
    const auto needed = [&] {
        // The metrics are built anew on each call because QFontMetrics keeps the font it was
        // constructed with and would miss a later change of size.
        const QFontMetrics metrics(font, device);
        return metrics.horizontalAdvance(first) + metrics.tightBoundingRect(second).right();
    };
    // Each pass shrinks the font in proportion: size 30 needing 120 pixels where 100 are available
    // becomes 25. As width exceeds clientHeight, the rounded-down result is smaller every time, so
    // the loop ends at size 1 at the latest.
    for (int width = needed(); width > clientHeight && font.pixelSize() > 1; width = needed())
        font.setPixelSize(std::max(1, font.pixelSize() * clientHeight / width));
    return font;
}

void DrawProductName(QPainter& painter, int clientHeight) {
    const QString first = QStringLiteral("Dialvane ");
    const QString second = QStringLiteral("95");
    const QFont font = ProductNameFont(first, second, clientHeight, painter.device());
    const QFontMetrics metrics(font, painter.device());
    const auto drawUpwards = [&](int bottom, const QString& text, const QColor& colour) {
        painter.save();
        painter.setFont(font);
        painter.setPen(colour);
        // After moving the origin to bottom and turning by -90 degrees, x runs up the pane and y
        // runs to the right, so the text can be drawn as if it were horizontal.
        painter.translate(0, bottom);
        painter.rotate(-90);
        // The cell's top edge lies along the pane's left edge.
        painter.drawText(0, metrics.ascent(), text);
        painter.restore();
    };
    drawUpwards(clientHeight - kProductNameLift, first, Qt::white);
    drawUpwards(clientHeight - metrics.horizontalAdvance(first), second, Qt::black);
}
