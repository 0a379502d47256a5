// Draws the uninstaller's skin images with cairo and writes them as PNG
// files into one folder: make_uninstaller_images <folder>. Same light office
// look as the main program: white pages under a blue banner.
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "image_canvas.h"

namespace {

using skin_images::Colour;
using skin_images::Hex;
using skin_images::kPi;
using skin_images::Rgb;
using skin_images::RoundRect;

// The palette for every image; each Rgb's r, g and b fields go straight to cairo's colour calls.
const Rgb kAccent = Hex(0x498AFD);
const Rgb kAccentDark = Hex(0x2F6FE0);
const Rgb kAccentLight = Hex(0x6A9FFF);
const Rgb kDanger = Hex(0xF04B4B);
const Rgb kWhite = Hex(0xFFFFFF);
const Rgb kLine = Hex(0xDCE3EE);
const Rgb kTrack = Hex(0xE6EBF2);
const Rgb kGreen = Hex(0x2DBE73);
const Rgb kOrange = Hex(0xFF9A3D);

// Set by main before MakeAll runs; Make passes it on for every image, so it must hold the output
// folder first.
std::string g_folder;
// Counts images that could not be written. Drawing goes on after a failure, so every image is
// attempted, and main turns any non-zero count into exit code 1.
int g_failures = 0;

// Makes one image of w x h, lets draw paint it and writes it.
void Make(const char* name, int w, int h, const std::function<void(cairo_t*)>& draw) {
    // A false result from WritePng only bumps the counter; it never stops the images that follow.
    if (!skin_images::WritePng(g_folder, "make_uninstaller_images", name, w, h, draw)) ++g_failures;
}

// The blue banner with soft circles, `h` pixels tall.
void Banner(cairo_t* cr, int w, int h) {
    // The gradient runs diagonally from the top-left corner (light) to the bottom-right corner
    // (dark) of the w x h box.
    cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, w, h);
    cairo_pattern_add_color_stop_rgb(grad, 0, kAccentLight.r, kAccentLight.g, kAccentLight.b);
    cairo_pattern_add_color_stop_rgb(grad, 1, kAccentDark.r, kAccentDark.g, kAccentDark.b);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, grad);
    cairo_fill(cr);
    // The pattern can be released here because the fill has already used it.
    cairo_pattern_destroy(grad);
    // Clipping to the banner keeps the circles inside it; save and restore lift the clip again.
    // Without it, in bg.png (a 50-pixel banner on a 390-pixel page) the circles centred at 1.05h
    // and 1.2h would spill onto the white page.
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    // Each row is centre x, centre y and radius, scaled to the banner. For 570 x 50 the first
    // circle sits at (490.2, 9) with radius 27.5.
    const double circles[][3] = {{w * 0.86, h * 0.18, h * 0.55},
                                 {w * 0.08, h * 1.05, h * 0.5},
                                 {w * 0.62, h * 1.2, h * 0.35}};
    for (const auto& c : circles) {
        cairo_arc(cr, c[0], c[1], c[2], 0, 2 * kPi);
        // White at 8% opacity, so overlapping circles add up to a slightly brighter patch.
        Colour(cr, kWhite, 0.08);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// The application mark: a white rounded square with a blue folded sheet.
void Logo(cairo_t* cr, double x, double y, double s) {
    // The corner radius is 24% of the side: for the 108-pixel logo that is 25.92.
    RoundRect(cr, x, y, s, s, s * 0.24);
    Colour(cr, kWhite);
    cairo_fill(cr);
    // The mark is laid out on a 32 x 32 grid. With s = 108, u = 3.375, so the sheet spans x +
    // 30.375 to x + 81.
    const double u = s / 32.0;
    // A five-point outline whose top-right corner is cut off by the diagonal from (19, 6) to (24,
    // 11) grid units.
    cairo_move_to(cr, x + 9 * u, y + 6 * u);
    cairo_line_to(cr, x + 19 * u, y + 6 * u);
    cairo_line_to(cr, x + 24 * u, y + 11 * u);
    cairo_line_to(cr, x + 24 * u, y + 26 * u);
    cairo_line_to(cr, x + 9 * u, y + 26 * u);
    cairo_close_path(cr);
    Colour(cr, kAccent);
    cairo_fill(cr);
    // The three white bars form one vertical stroke with two shorter strokes from its top and
    // middle. They build up a single path and are filled together.
    Colour(cr, kWhite);
    cairo_rectangle(cr, x + 12 * u, y + 12 * u, 2.4 * u, 10 * u);
    cairo_rectangle(cr, x + 12 * u, y + 12 * u, 8 * u, 2.2 * u);
    cairo_rectangle(cr, x + 12 * u, y + 16.5 * u, 6 * u, 2.0 * u);
    cairo_fill(cr);
}

// Four 130 x 40 cells: normal, hot, pushed, disabled.
void ButtonStrip(const char* name, bool filled) {
    // 520 = 4 cells of 130. The lambda reads `filled` to pick between the two palettes.
    Make(name, 520, 40, [&](cairo_t* cr) {
        const Rgb fills[] = {kAccent, kAccentLight, kAccentDark, Hex(0xB4BAC4)};
        const Rgb hollow[] = {kWhite, Hex(0xF3F6FB), Hex(0xE6EBF2), Hex(0xF3F6FB)};
        for (int state = 0; state < 4; ++state) {
            // Each cell is inset by 1 pixel to 128 x 38. A radius of 19, half the height, makes
            // both ends fully round.
            RoundRect(cr, state * 130 + 1, 1, 128, 38, 19);
            // Filled buttons use one colour for fill and border. Hollow ones use a pale fill with
            // a kLine border; index 3 is the greyed or pale disabled cell.
            Colour(cr, filled ? fills[state] : hollow[state]);
            // Keeps the path so the stroke below outlines the same shape.
            cairo_fill_preserve(cr);
            Colour(cr, filled ? fills[state] : kLine);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
    });
}

// Three 28 x 28 cells of a title-bar button over the banner.
void TitleButton(const char* name, bool danger, const std::function<void(cairo_t*)>& glyph) {
    // 84 = 3 cells of 28.
    Make(name, 84, 28, [&](cairo_t* cr) {
        for (int state = 0; state < 3; ++state) {
            cairo_save(cr);
            // The shift lets the glyph draw in cell-local coordinates 0 to 28. The matching
            // restore undoes it before the next cell.
            cairo_translate(cr, state * 28, 0);
            // State 0 has no backing, so the banner shows through. States 1 and 2 get a rounded
            // backing: red at 0.9 and then full opacity, or white at 0.18 and then 0.3.
            if (state > 0) {
                RoundRect(cr, 1, 1, 26, 26, 5);
                if (danger)
                    Colour(cr, kDanger, state == 1 ? 0.9 : 1.0);
                else
                    Colour(cr, kWhite, state == 1 ? 0.18 : 0.3);
                cairo_fill(cr);
            }
            // The glyph gets white 1.6-pixel round-capped lines and must stroke its own path.
            Colour(cr, kWhite);
            cairo_set_line_width(cr, 1.6);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            glyph(cr);
            cairo_restore(cr);
        }
    });
}

// A round badge of 112 x 109 with a mark drawn by `mark` around (56, 54).
void ResultBadge(const char* name, Rgb colour, const std::function<void(cairo_t*)>& mark) {
    Make(name, 112, 109, [&](cairo_t* cr) {
        // A 12% halo of radius 50 sits under a solid disc of radius 38. From centre y 54 this
        // leaves 4 pixels above and 5 below in the 109-pixel height.
        cairo_arc(cr, 56, 54, 50, 0, 2 * kPi);
        Colour(cr, colour, 0.12);
        cairo_fill(cr);
        cairo_arc(cr, 56, 54, 38, 0, 2 * kPi);
        Colour(cr, colour);
        cairo_fill(cr);
        Colour(cr, kWhite);
        cairo_set_line_width(cr, 7);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        mark(cr);
    });
}

// A 28 x 30 message-box sign: a disc with a mark.
void BoxSign(const char* name, Rgb colour, bool question) {
    Make(name, 28, 30, [&](cairo_t* cr) {
        // A disc of radius 13 centred in the 28 x 30 cell.
        cairo_arc(cr, 14, 15, 13, 0, 2 * kPi);
        Colour(cr, colour);
        cairo_fill(cr);
        Colour(cr, kWhite);
        cairo_set_line_width(cr, 2.6);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        if (question) {
            // Cairo angles grow clockwise on screen, so the arc runs from the left point over the
            // top to the lower right at 0.4π. The line then drops to (14, 17.5), and a dot of
            // radius 1.6 is added below.
            cairo_arc(cr, 14, 11.5, 4.5, -kPi, kPi * 0.4);
            cairo_line_to(cr, 14, 17.5);
            cairo_stroke(cr);
            cairo_arc(cr, 14, 21.8, 1.6, 0, 2 * kPi);
            cairo_fill(cr);
        } else {
            // An exclamation bar from y 8 to 17 over the same dot as the question mark.
            cairo_move_to(cr, 14, 8);
            cairo_line_to(cr, 14, 17);
            cairo_stroke(cr);
            cairo_arc(cr, 14, 21.8, 1.6, 0, 2 * kPi);
            cairo_fill(cr);
        }
    });
}

void MakeAll() {
    // A white page with a 50-pixel banner across its top.
    Make("bg.png", 570, 390, [](cairo_t* cr) {
        Colour(cr, kWhite);
        cairo_paint(cr);
        Banner(cr, 570, 50);
    });
    // The banner alone, filling the whole 570 x 249 image.
    Make("p1.png", 570, 249, [](cairo_t* cr) { Banner(cr, 570, 249); });
    ButtonStrip("btn_uninst.png", true);
    ButtonStrip("btn_uninst_cancel.png", false);
    TitleButton("close.png", true, [](cairo_t* cr) {
        // An X between 9.5 and 18.5, centred in the 28-pixel cell.
        cairo_move_to(cr, 9.5, 9.5);
        cairo_line_to(cr, 18.5, 18.5);
        cairo_move_to(cr, 18.5, 9.5);
        cairo_line_to(cr, 9.5, 18.5);
        cairo_stroke(cr);
    });
    TitleButton("minimize.png", false, [](cairo_t* cr) {
        cairo_move_to(cr, 9, 14.5);
        cairo_line_to(cr, 19, 14.5);
        cairo_stroke(cr);
    });
    // The 108-pixel mark at x = 2 leaves 2 pixels on each side of the 112-pixel width and fills
    // the height exactly.
    Make("logo.png", 112, 108, [](cairo_t* cr) { Logo(cr, 2, 0, 108); });
    ResultBadge("inst_ok.png", kGreen, [](cairo_t* cr) {
        // A tick mark through (51, 67) to (73, 43).
        cairo_move_to(cr, 39, 55);
        cairo_line_to(cr, 51, 67);
        cairo_line_to(cr, 73, 43);
        cairo_stroke(cr);
    });
    ResultBadge("inst_fail.png", kDanger, [](cairo_t* cr) {
        cairo_move_to(cr, 44, 42);
        cairo_line_to(cr, 68, 66);
        cairo_move_to(cr, 68, 42);
        cairo_line_to(cr, 44, 66);
        cairo_stroke(cr);
    });
    Make("progress.png", 20, 8, [](cairo_t* cr) {
        // Two 10 x 8 halves: the empty track on the left and the filled bar on the right. A radius
        // of 4 rounds each half into a pill.
        RoundRect(cr, 0, 0, 10, 8, 4);
        Colour(cr, kTrack);
        cairo_fill(cr);
        RoundRect(cr, 10, 0, 10, 8, 4);
        Colour(cr, kAccent);
        cairo_fill(cr);
    });
    // Option boxes: normal, hot, pushed, then selected normal, hot, pushed,
    // and two disabled cells; 13 pixels each.
    Make("radio.png", 104, 13, [](cairo_t* cr) {
        // 8 cells x 13 = 104 pixels.
        for (int cell = 0; cell < 8; ++cell) {
            const double x = cell * 13;
            // Cells 3 to 5 are selected; cells 6 and 7 are disabled and drawn unselected.
            const bool selected = cell >= 3 && cell < 6;
            const bool disabled = cell >= 6;
            // The half-pixel offset puts the 1-pixel border on pixel centres so it stays sharp.
            RoundRect(cr, x + 0.5, 0.5, 12, 12, 3);
            Colour(cr, selected ? kAccent : kWhite);
            cairo_fill_preserve(cr);
            // Disabled cells get kLine. Only cell 0 gets grey: cell 3 is selected and cell 6 is
            // disabled. Every other cell gets the accent.
            Colour(cr, disabled ? kLine : (cell % 3 == 0 && !selected ? Hex(0xB4BAC4) : kAccent));
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            if (selected) {
                Colour(cr, kWhite);
                cairo_set_line_width(cr, 1.8);
                // A white tick drawn on the blue fill of the selected cells only.
                cairo_move_to(cr, x + 3.2, 6.6);
                cairo_line_to(cr, x + 5.6, 9);
                cairo_line_to(cr, x + 9.8, 4);
                cairo_stroke(cr);
            }
        }
    });
    BoxSign("question.png", kAccent, true);
    BoxSign("err.png", kOrange, false);
    // The shadow: a soft dark frame fading outwards, corners of 7.
    Make("shadow.png", 30, 30, [](cairo_t* cr) {
        // Seven 1-pixel rings step inwards by 1 pixel. Opacity rises from 0.025 on the outer edge
        // to 0.175 at i = 6, while the corner radius shrinks from 7 to 4.
        for (int i = 0; i < 7; ++i) {
            RoundRect(cr, i, i, 30 - 2 * i, 30 - 2 * i, 7 - i * 0.5);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.025 * (i + 1));
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument is required; a usage error exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_uninstaller_images <folder>\n");
        return 2;
    }
    g_folder = argv[1];
    MakeAll();
    return g_failures == 0 ? 0 : 1;
}
