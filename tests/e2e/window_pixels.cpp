// Reads what the X server shows, as a player would see it: the colours in a
// window's client area, or the whole screen as a PNG file.
//
//   window_pixels look WINDOW X Y W H [RRGGBB...]
//   window_pixels png FILE
//
// `look` takes the part X Y W H of the client area of WINDOW (an X window id,
// 0x... or decimal) as it stands on the screen, whatever lies over it, and
// prints a digest of its pixels, then one line for each colour asked for, in
// the order asked:
//   digest HEX
//   RRGGBB COUNT LEFT TOP RIGHT BOTTOM
// COUNT is how many pixels have exactly that colour, LEFT TOP RIGHT BOTTOM
// their bounding box in client coordinates, all -1 when there is none. The
// part is clipped to the screen.
//
// `png` writes the whole screen, uncompressed, so that it needs no library.
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Replies from xcb are allocated with malloc and belong to the caller, so the deleter is
// std::free. It is a plain function pointer, so it has to be passed in at construction.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A null reply, which is how xcb reports failure here, stays null in the result. Callers test it
// before use.
template <typename T>
Reply<T> reply(T *raw) { return Reply<T>(raw, &std::free); }

// Since this never returns, rootVisual() and bitsPerPixel() can end in it without a return value.
// std::exit skips the destructors of locals, so the connection then closes with the process.
[[noreturn]] void die(const std::string &message)
{
    std::fprintf(stderr, "window_pixels: %s\n", message.c_str());
    std::exit(1);
}

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Rectangles that do not meet give width or height 0, never a negative size. For example, x 2000
// width 50 against x 0 width 1920 gives left 2000, right 1920 and so width 0.
Rect intersected(const Rect &a, const Rect &b)
{
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// The screen's pixels in one rectangle, each as 0xRRGGBB, row by row.
struct Picture {
    // In root coordinates. The pixel at a row and column is pixels[row * area.width + column].
    Rect area;
    std::vector<std::uint32_t> pixels;
};

// Owns the connection to the X server. Copying is deleted because two copies would both disconnect
// it. m_screen points into setup data that the connection holds, so it is valid only while the
// connection is open.
class Screen
{
public:
    Screen();
    ~Screen() { xcb_disconnect(m_connection); }
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;

    Rect bounds() const { return {0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels}; }
    // Where the client area of the window stands, in root coordinates.
    Rect clientArea(xcb_window_t window) const;
    Picture grab(const Rect &area) const;

private:
    const xcb_visualtype_t *rootVisual() const;
    int bitsPerPixel() const;

    xcb_connection_t *m_connection;
    const xcb_screen_t *m_screen = nullptr;
};

Screen::Screen()
{
    int number = 0;
    // The null name makes xcb use the DISPLAY variable, and number receives the screen it names.
    // xcb_connect never returns null, so failure shows only through xcb_connection_has_error.
    m_connection = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(m_connection))
        die("cannot reach the X server");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < number; ++i)
        xcb_screen_next(&screens);
    m_screen = screens.data;
}

// The geometry's own position is relative to the parent, which may be a window manager's frame, so
// only its size is used. The position comes from translating the window's point 0,0 to the root.
Rect Screen::clientArea(xcb_window_t window) const
{
    auto geometry = reply(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    auto origin = reply(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_screen->root, 0, 0), nullptr));
    if (!geometry || !origin)
        die("no such window: " + std::to_string(window));
    return {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

// Finds the visual whose red, green and blue masks tell grab() where each channel sits in a raw
// pixel.
const xcb_visualtype_t *Screen::rootVisual() const
{
    for (auto depths = xcb_screen_allowed_depths_iterator(m_screen); depths.rem; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == m_screen->root_visual)
                return visuals.data;
        }
    }
    die("the screen's visual is not listed");
}

// Storage size can exceed depth: a screen of depth 24 commonly keeps each pixel in 32 bits. The
// server lists the pairing per depth.
int Screen::bitsPerPixel() const
{
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == m_screen->root_depth)
            return formats.data->bits_per_pixel;
    }
    die("the screen's depth has no pixmap format");
}

// The 8 bits of a colour channel that the mask selects.
std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask)
{
    // Without this the loop below would find no set bit to stop at.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const std::uint32_t value = (pixel & mask) >> shift;
    const std::uint32_t top = mask >> shift;
    // Channels of other widths are scaled to 0..255. With mask 0xf800 the shift is 11 and top is
    // 31, so value 31 becomes 255 and 16 becomes 4080 / 31 = 131.
    return top == 0xff ? value : value * 0xff / top;
}

Picture Screen::grab(const Rect &area) const
{
    // The copy loop steps 4 bytes per pixel. At this size rows also need no padding, so the image
    // is one unbroken run.
    if (bitsPerPixel() != 32)
        die("only screens of 32 bits per pixel are read");
    if (xcb_get_setup(m_connection)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        die("only screens that send pixels least significant byte first are read");
    const xcb_visualtype_t *visual = rootVisual();
    Picture picture{area, {}};
    // A part wholly off the screen ends up here, and look() then reports a count of 0 for each
    // colour.
    if (area.width == 0 || area.height == 0)
        return picture;
    // Reading from the root rather than the window is what includes anything lying over it. The
    // area must lie within the screen or the server refuses the request, so both callers clip to
    // bounds() or pass it whole.
    auto image = reply(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, std::int16_t(area.x),
                      std::int16_t(area.y), std::uint16_t(area.width), std::uint16_t(area.height), ~0u),
        nullptr));
    if (!image)
        die("the X server gave no image");
    const std::uint8_t *data = xcb_get_image_data(image.get());
    picture.pixels.reserve(std::size_t(area.width) * std::size_t(area.height));
    for (int i = 0; i < area.width * area.height; ++i) {
        std::uint32_t raw = 0;
        std::memcpy(&raw, data + 4 * i, 4);
        picture.pixels.push_back(channel(raw, visual->red_mask) << 16 | channel(raw, visual->green_mask) << 8
                                 | channel(raw, visual->blue_mask));
    }
    return picture;
}

// --- look -----------------------------------------------------------------------

struct Seen {
    long count = 0;
    int left = -1;
    int top = -1;
    int right = -1;
    int bottom = -1;
};

void add(Seen &seen, int x, int y)
{
    // The first pixel sets the box outright, because std::min against the initial -1 would keep
    // left and top at -1.
    if (seen.count++ == 0) {
        seen = {1, x, y, x, y};
        return;
    }
    seen.left = std::min(seen.left, x);
    seen.top = std::min(seen.top, y);
    seen.right = std::max(seen.right, x);
    seen.bottom = std::max(seen.bottom, y);
}

// FNV-1a over the pixels, enough to tell two looks at the same part apart.
std::uint64_t digest(const Picture &picture)
{
    constexpr std::uint64_t kOffset = 0xcbf29ce484222325u;
    constexpr std::uint64_t kPrime = 0x100000001b3u;
    std::uint64_t hash = kOffset;
    for (std::uint32_t pixel : picture.pixels) {
        // Takes the bytes from blue up to the top byte, which is zero. The picture's size is not
        // hashed, and an empty picture yields kOffset itself.
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (pixel >> shift) & 0xff;
            hash *= kPrime;
        }
    }
    return hash;
}

std::optional<std::uint32_t> parseColour(const char *text)
{
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 16);
    // The length test refuses short forms such as "FFF", and the end test refuses "12345G". The
    // range test catches "-00001", which strtoul wraps to a huge value.
    if (std::strlen(text) != 6 || *end != '\0' || value > 0xffffff)
        return std::nullopt;
    return std::uint32_t(value);
}

// Base 0 accepts decimal, 0x hex and octal with a leading 0, so "010" is 8. The range spans X's
// signed 16-bit positions and unsigned 16-bit sizes, and keeps later sums well inside int.
int parseNumber(const char *text)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 0);
    if (*text == '\0' || *end != '\0' || value < -32768 || value > 65535)
        die(std::string("not a number: ") + text);
    return int(value);
}

std::vector<std::uint32_t> parseColours(int count, char **texts)
{
    std::vector<std::uint32_t> colours;
    for (int i = 0; i < count; ++i) {
        const auto colour = parseColour(texts[i]);
        if (!colour)
            die(std::string("not a colour RRGGBB: ") + texts[i]);
        colours.push_back(*colour);
    }
    return colours;
}

// What the picture holds of each colour, its box in coordinates from the
// origin given.
std::vector<Seen> tally(const Picture &picture, const std::vector<std::uint32_t> &colours, int originX,
                        int originY)
{
    // Runs parallel to colours: the index of a match there is the index of its tally here.
    std::vector<Seen> seen(colours.size());
    for (int row = 0; row < picture.area.height; ++row) {
        for (int column = 0; column < picture.area.width; ++column) {
            const std::uint32_t pixel = picture.pixels[std::size_t(row * picture.area.width + column)];
            const auto at = std::find(colours.begin(), colours.end(), pixel);
            // Starting from area.x keeps coordinates right after clipping. With the client at x
            // -20 and the picture cut to start at 0, column 0 is client x 20.
            if (at != colours.end())
                add(seen[std::size_t(at - colours.begin())], picture.area.x - originX + column,
                    picture.area.y - originY + row);
        }
    }
    return seen;
}

int look(int argc, char **argv)
{
    if (argc < 7)
        die("usage: window_pixels look WINDOW X Y W H [RRGGBB...]");
    // Colours are parsed before the connection is made, so a malformed one ends the run without
    // reaching the server. They start at argument 7, after the window and its four numbers.
    const std::vector<std::uint32_t> colours = parseColours(argc - 7, argv + 7);
    const Screen screen;
    const Rect client = screen.clientArea(xcb_window_t(std::strtoul(argv[2], nullptr, 0)));
    const Rect part{client.x + parseNumber(argv[3]), client.y + parseNumber(argv[4]), parseNumber(argv[5]),
                    parseNumber(argv[6])};
    // The part is already in root coordinates here. Clipping to the client area first keeps
    // neighbouring windows out, and clipping to the screen meets what grab() needs.
    const Picture picture = screen.grab(intersected(intersected(part, client), screen.bounds()));
    const std::vector<Seen> seen = tally(picture, colours, client.x, client.y);
    std::printf("digest %016llx\n", static_cast<unsigned long long>(digest(picture)));
    for (std::size_t i = 0; i < colours.size(); ++i) {
        std::printf("%06X %ld %d %d %d %d\n", unsigned(colours[i]), seen[i].count, seen[i].left, seen[i].top,
                    seen[i].right, seen[i].bottom);
    }
    return 0;
}

// --- png ------------------------------------------------------------------------

class Crc32
{
public:
    // Entry n is the remainder of the single byte n, worked out bit by bit with the reflected
    // CRC-32 polynomial, so that checksumming needs one lookup per byte.
    Crc32()
    {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            m_table[n] = c;
        }
    }
    // Starts from all ones and inverts at the end, as PNG requires. The bytes "IEND" alone give
    // 0xae426082.
    std::uint32_t operator()(const std::string &bytes) const
    {
        std::uint32_t c = 0xffffffffu;
        for (unsigned char byte : bytes)
            c = m_table[(c ^ byte) & 0xff] ^ (c >> 8);
        return c ^ 0xffffffffu;
    }

private:
    std::array<std::uint32_t, 256> m_table{};
};

void putBigEndian(std::string &out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((value >> shift) & 0xff));
}

// The length counts the data only, while the checksum covers type and data together. The static
// table is built once, on the first call.
void putChunk(std::string &out, const char *type, const std::string &data)
{
    static const Crc32 crc;
    putBigEndian(out, std::uint32_t(data.size()));
    const std::string typed = type + data;
    out += typed;
    putBigEndian(out, crc(typed));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string stored(const std::string &raw)
{
    // The largest length a stored block's 16-bit field can hold. 70000 bytes become blocks of
    // 65535 and 4465.
    constexpr std::size_t kBlock = 65535;
    std::string out = "\x78\x01";
    // The two running sums of Adler-32, which closes a zlib stream. The single byte 97 leaves both
    // at 98, written as 00 62 00 62.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    std::size_t at = 0;
    // The body runs at least once, so empty input still gets the final block that the stream
    // needs.
    do {
        const std::size_t length = std::min(kBlock, raw.size() - at);
        const bool last = at + length == raw.size();
        out.push_back(char(last ? 1 : 0));
        // The length goes low byte first, followed by its complement. 4465 is 0x1171, giving 71 11
        // 8e ee.
        out.push_back(char(length & 0xff));
        out.push_back(char(length >> 8));
        out.push_back(char(~length & 0xff));
        out.push_back(char((~length >> 8) & 0xff));
        out.append(raw, at, length);
        at += length;
    } while (at < raw.size());
    putBigEndian(out, b << 16 | a);
    return out;
}

std::string png(const Picture &picture)
{
    std::string header;
    putBigEndian(header, std::uint32_t(picture.area.width));
    putBigEndian(header, std::uint32_t(picture.area.height));
    // The explicit 5 is needed because the literal holds zero bytes, where a plain conversion
    // would stop.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, no interlace
    std::string raw;
    // Each row takes one filter byte and three bytes per pixel.
    raw.reserve(std::size_t(picture.area.height) * (1 + 3 * std::size_t(picture.area.width)));
    for (int row = 0; row < picture.area.height; ++row) {
        raw.push_back('\0'); // no filter
        for (int column = 0; column < picture.area.width; ++column) {
            const std::uint32_t pixel = picture.pixels[std::size_t(row * picture.area.width + column)];
            raw.push_back(char(pixel >> 16));
            raw.push_back(char((pixel >> 8) & 0xff));
            raw.push_back(char(pixel & 0xff));
        }
    }
    std::string out = "\x89PNG\r\n\x1a\n";
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", stored(raw));
    putChunk(out, "IEND", {});
    return out;
}

int writePng(int argc, char **argv)
{
    if (argc != 3)
        die("usage: window_pixels png FILE");
    const Screen screen;
    // The screen is grabbed before the file is opened, so a failed grab leaves an existing file
    // untouched.
    const std::string bytes = png(screen.grab(screen.bounds()));
    std::FILE *file = std::fopen(argv[2], "wb");
    if (!file)
        die(std::string("cannot write ") + argv[2]);
    // The result is kept so that fclose runs either way. Closing flushes buffered bytes and can
    // itself fail, so both are checked.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written)
        die(std::string("could not write all of ") + argv[2]);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "look") == 0)
        return look(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "png") == 0)
        return writePng(argc, argv);
    // An unknown or absent command exits with 2, while errors reported through die() exit with 1.
    std::fprintf(stderr, "usage: %s look WINDOW X Y W H [RRGGBB...] | png FILE\n", argv[0]);
    return 2;
}
