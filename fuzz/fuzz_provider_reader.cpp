// Feeds arbitrary bytes to the provider file reader. Whatever a file holds, reading must end
// in a provider or a cause; a provider that was read must store and read back unchanged.

#include "billing/ProviderFile.h"
#include "billing/ProviderObj.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

namespace {

CProviderReadResult Read(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadProvider(buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CProviderReadResult read =
        Read(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (read.provider != nullptr && read.cause != 0)
        __builtin_trap();
    if (read.provider == nullptr)
        return 0;
    const CProviderBytes stored = StoreProvider(*read.provider);
    if (stored.cause != 0)
        __builtin_trap();
    const CProviderReadResult again = Read(stored.bytes);
    if (again.provider == nullptr || StoreProvider(*again.provider).bytes != stored.bytes)
        __builtin_trap();
    return 0;
}
