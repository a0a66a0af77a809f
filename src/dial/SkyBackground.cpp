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

// Three pixels past its edge a puff adds nothing; most rows meet few puffs, and this is drawn
// before the window first shows.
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

// 0 in clear sky, 1 inside a cloud, soft at the edges.
double CloudCover(int x, const std::vector<CRowPuff>& row) {
    double cover = 0;
    for (const CRowPuff& puff : row) {
        const double dx = x - puff.x;
        if (std::abs(dx) >= puff.radius + kPuffReach)
            continue;
        const double distance = std::sqrt(dx * dx + puff.dySquared);
        cover = std::max(cover, std::clamp((puff.radius - distance) / 6.0 + 0.5, 0.0, 1.0));
    }
    return cover;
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
        const std::vector<CRowPuff> row = PuffsOnRow(y);
        uchar* line = image.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const int cover = static_cast<int>(std::lround(CloudCover(x, row) * (kLevels - 1)));
            line[x] = static_cast<uchar>(level * kLevels + cover);
        }
    }
    return image;
}
