#include "dial/SkyBackground.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr int kWidth = 372;
constexpr int kHeight = 124;
// The colour table is a 16 x 16 grid: height in the sky by cloud cover.
constexpr int kLevels = 16;

struct CPuff {
    double x, y, radius;
};

// Three clouds, each a heap of overlapping puffs with a flatter bottom.
constexpr std::array kPuffs{
    CPuff{40, 70, 18},  CPuff{62, 60, 24},  CPuff{88, 66, 20},  CPuff{108, 74, 14},
    CPuff{170, 38, 14}, CPuff{190, 30, 19}, CPuff{212, 34, 16}, CPuff{230, 42, 11},
    CPuff{280, 86, 16}, CPuff{304, 76, 22}, CPuff{330, 82, 18}, CPuff{352, 90, 12},
};

QRgb Mix(QRgb from, QRgb to, double amount) {
    const auto channel = [amount](int a, int b) {
        return static_cast<int>(std::lround(a + (b - a) * amount));
    };
    return qRgb(channel(qRed(from), qRed(to)), channel(qGreen(from), qGreen(to)),
                channel(qBlue(from), qBlue(to)));
}

QRgb SkyAt(int level) {
    return Mix(qRgb(40, 96, 200), qRgb(170, 206, 246), level / double(kLevels - 1));
}

// A puff as one row of the picture meets it.
struct CRowPuff {
    double x, dySquared, radius;
};

// Three pixels past its edge a puff adds nothing; most of the sky is that far from every
// puff, and this is drawn before the window first shows.
constexpr double kPuffReach = 3;

std::vector<CRowPuff> PuffsOnRow(int y) {
    std::vector<CRowPuff> row;
    for (const CPuff& puff : kPuffs) {
        // Squash the lower half so clouds sit on a flatter base.
        const double dy = y > puff.y ? (y - puff.y) * 1.8 : y - puff.y;
        if (std::abs(dy) < puff.radius + kPuffReach)
            row.push_back({puff.x, dy * dy, puff.radius});
    }
    return row;
}

// Lays one puff over a row of sky: 0 in clear sky, 1 inside a cloud, soft at the edges. Where
// puffs overlap, the whiter wins.
void CoverWithPuff(uchar* line, int level, const CRowPuff& puff) {
    const double reach = puff.radius + kPuffReach;
    const int first = std::max(0, static_cast<int>(std::floor(puff.x - reach)) + 1);
    const int last = std::min(kWidth - 1, static_cast<int>(std::ceil(puff.x + reach)) - 1);
    for (int x = first; x <= last; ++x) {
        const double dx = x - puff.x;
        const double distance = std::sqrt(dx * dx + puff.dySquared);
        const double cover = std::clamp((puff.radius - distance) / 6.0 + 0.5, 0.0, 1.0);
        const int index = level * kLevels + static_cast<int>(std::lround(cover * (kLevels - 1)));
        line[x] = std::max(line[x], static_cast<uchar>(index));
    }
}

} // namespace

QImage SkyBackground() {
    QImage image(kWidth, kHeight, QImage::Format_Indexed8);
    QList<QRgb> colours;
    colours.reserve(kLevels * kLevels);
    for (int level = 0; level < kLevels; ++level) {
        for (int cover = 0; cover < kLevels; ++cover) {
            colours.append(Mix(SkyAt(level), qRgb(255, 255, 255), cover / double(kLevels - 1)));
        }
    }
    image.setColorTable(colours);
    for (int y = 0; y < kHeight; ++y) {
        const int level = y * kLevels / kHeight;
        uchar* line = image.scanLine(y);
        std::fill_n(line, kWidth, static_cast<uchar>(level * kLevels));
        for (const CRowPuff& puff : PuffsOnRow(y))
            CoverWithPuff(line, level, puff);
    }
    return image;
}
