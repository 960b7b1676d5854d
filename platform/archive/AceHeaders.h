#pragma once
// A reader of ACE archive headers (the main header, then one block per entry, each
// with its CRC-16), enough to list an archive and check it; data is skipped.
#include "archive/ArjHeaders.h"

namespace biv::arc {

HeaderListing ReadAceHeaders(QIODevice& dev);

// The ACE block check value: the low 16 bits of the CRC-32 register without its final inversion.
quint16 AceHeaderCrc(const QByteArray& data);

} // namespace biv::arc
