#pragma once

struct bio_st;
struct bio_method_st;

namespace Zor
{

class ByteStream;

// The library's OpenSSL BIO method "socket" over a ByteStream: reads and writes go to the
// stream's readData and writeData in mode 2 (the whole length). Built once at load.
bio_method_st* BIO_s_stream();

// Binds the stream to a BIO of that method (counted), releasing any stream it held; a null
// stream leaves the BIO cleared.
void BIO_attach_stream(bio_st* In_pBio, ByteStream* In_pStream);

} // namespace Zor
