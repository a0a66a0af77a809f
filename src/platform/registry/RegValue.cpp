/*
 * Converts between typed values and the raw bytes the hive keeps. Both readers test the type tag
 * first and give an empty result on a mismatch.
 */
#include "platform/registry/IRegistry.h"

#include <QtEndian>

namespace platform {

RegValue RegValue::fromString(const QString& text) {
    QByteArray data = text.toUtf8();
    data.append('\0');
    return {REG_SZ, data};
}

RegValue RegValue::fromDword(uint32_t value) {
    QByteArray data(sizeof value, Qt::Uninitialized);
    qToLittleEndian(value, data.data());
    return {REG_DWORD, data};
}

RegValue RegValue::fromBinary(const QByteArray& bytes) {
    return {REG_BINARY, bytes};
}

QString RegValue::toString() const {
    if (type != REG_SZ)
        return {};
    // Text ends at the first zero byte; data without one is taken whole, so unterminated values
    // still read.
    const qsizetype end = data.indexOf('\0');
    return QString::fromUtf8(end < 0 ? data : data.left(end));
}

std::optional<uint32_t> RegValue::toDword() const {
    if ((type != REG_DWORD && type != REG_BINARY) || data.size() < 4)
        return std::nullopt;
    return qFromLittleEndian<uint32_t>(data.constData());
}

} // namespace platform
