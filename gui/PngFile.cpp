/*
 * Converts a pixel buffer row by row to RGB bytes and writes them through libpng. savePng owns the
 * file, the libpng structs and the row buffer and releases them on success and failure alike;
 * encode holds the calls that may jump. When one of them fails, reportError stores the message in
 * savePng's reason and jumps back into encode, which returns false.
 */
#include "gui/PngFile.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace kavo {

namespace {

void reportError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error != nullptr) *error = message;
    // libpng requires that an error handler never returns to it.
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp to here; nothing this function changes
// after setjmp lives on past it.
bool encode(png_structp png, png_infop info, std::FILE* file, const CDrawContext& picture, png_byte* row) {
    // Zero on the direct call, non-zero when reportError jumps here. It has to come before the
    // libpng calls below.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width()),
                 static_cast<png_uint_32>(picture.height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height(); ++y) {
        const Pixel* source = picture.pixels() + static_cast<size_t>(y) * picture.width();
        for (int x = 0; x < picture.width(); ++x) {
            // Three bytes a pixel, red first: 0x00102030 becomes 0x10, 0x20, 0x30.
            row[3 * x] = static_cast<png_byte>(redOf(source[x]));
            row[3 * x + 1] = static_cast<png_byte>(greenOf(source[x]));
            row[3 * x + 2] = static_cast<png_byte>(blueOf(source[x]));
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool savePng(const CDrawContext& picture, const char* path, std::string* error) {
    std::string reason;
    // Checked before fopen, which would create the file or empty an existing one.
    if (picture.width() <= 0 || picture.height() <= 0) {
        if (error != nullptr) *error = "empty picture";
        return false;
    }
    std::FILE* file = path != nullptr ? std::fopen(path, "wb") : nullptr;
    if (file == nullptr) {
        if (error != nullptr) *error = std::string("cannot write ") + (path != nullptr ? path : "(null)");
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &reason, reportError, ignoreWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(static_cast<size_t>(picture.width()) * 3);
    bool written = png != nullptr && info != nullptr && encode(png, info, file, picture, row.data());
    png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
    // fclose flushes buffered data, so a write error may show only here. An earlier failure keeps
    // its own reason.
    if (std::fclose(file) != 0 && written) {
        written = false;
        reason = "write failed";
    }
    // reason stays empty when a struct could not be made and libpng gave no message.
    if (!written && error != nullptr) *error = reason.empty() ? "cannot make the PNG writer" : reason;
    return written;
}

}  // namespace kavo
