#pragma once

#include "common/RecordRoot.h"

#include <QFont>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class CConnectObj;
class CProviderObj;
class QPaintDevice;
class QPainter;

enum ConnLineId : int32_t {
    LINE_CONNECTED = 0,
    LINE_RATE = 1,
    LINE_DEVICE = 2,
    LINE_CONNECT_TYPE = 3,
    LINE_HOST = 4,
    LINE_IP = 5,
    LINE_IPX = 6,
    LINE_NETBEUI = 7,
};

// One text line of the connection pane.
class CConnLine : public CRecordRoot {
public:
    CConnLine(int32_t id, const QString& text, bool emphasis)
        : m_id(id), m_text(text), m_emphasis(emphasis) {}

    const char* GetRuntimeClass() const override { return "CConnLine"; }

    int32_t m_id;
    QString m_text;
    // Qt shows no mnemonics unless asked, so "&" in an entry name stays as it is.
    int32_t m_format = Qt::AlignHCenter | Qt::AlignTop;
    bool m_emphasis;
    QRect m_lastRect; // empty until first drawn
};

using CConnLineList = std::vector<std::unique_ptr<CConnLine>>;

// A line's id, text and emphasis as the record asks for it.
struct CLineText {
    int32_t id;
    QString text;
    bool emphasis;
};

// The lines the record asks for, in the order new lines are appended. A protocol the
// service did not give ("N/A") has no line. Each text is cut as the 300-byte line buffer
// would cut it.
std::vector<CLineText> ConnectionLineTexts(const CConnectObj& record);

// Brings the provider's pricing of the call up to now and puts the elapsed time, the cost
// and the rate into the record's texts; returns the main window's title.
QString UpdateCallTexts(CConnectObj& record, CProviderObj& provider, int32_t now);

// "Comic Sans MS" and "Arial" are rarely installed here: point them at the closest fonts
// that are. Safe to call more than once.
void InstallFontSubstitutes();

// A bold font whose character cell, not its em, is cellHeight pixels high on device.
QFont CellFont(const QString& family, int cellHeight, QPaintDevice* device);

struct CLineFonts {
    QFont big;
    QFont small;
    int bigHeight = 0;
    int smallHeight = 0;
};

// Draws the lines centred one under the other from the top, the first in blue and the
// rest in black, and stores where each one went.
void DrawConnectionLines(QPainter& painter, CConnLineList& lines, int clientWidth,
                         const CLineFonts& fonts);

// "Dialvane 95" upwards along the left edge, "Dialvane " in white and "95" in black.
void DrawProductName(QPainter& painter, int clientHeight);
