// The flagged band as a 32-bit bitmap: every depth goes through the shared pixel
// conversion, so GDI shows each colour as the X11 back-ends do.
#include "screen/win32/bitmap_band.h"

#include <cstddef>

namespace orvane::screen {

BitmapBand bitmap_band(const ScreenRecord& screen, RowBand band, std::vector<std::uint32_t>& pixels) {
    const auto width = static_cast<std::size_t>(screen.width);
    pixels.resize(width * static_cast<std::size_t>(band.count()));
    convert_band(screen, band, bitmap_layout, reinterpret_cast<std::uint8_t*>(pixels.data()),
                 width * sizeof(std::uint32_t));
    BitmapBand bitmap;
    // The colour table is unused at 32 bits per pixel, so the header alone describes it.
    bitmap.info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bitmap.info.bmiHeader.biWidth = screen.width;
    bitmap.info.bmiHeader.biHeight = -band.count();
    bitmap.info.bmiHeader.biPlanes = 1;
    bitmap.info.bmiHeader.biBitCount = 32;
    bitmap.info.bmiHeader.biCompression = BI_RGB;
    bitmap.pixels = pixels.data();
    return bitmap;
}

}  // namespace orvane::screen
