// Draws the main program's skin images with cairo and writes them as PNG
// files into one folder: make_images <folder>. The look is a light office
// style with one blue accent; every picture is drawn from shapes, so the
// images are made at build time instead of being kept as binaries.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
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

const Rgb kAccent = Hex(0x498AFD);
const Rgb kAccentDark = Hex(0x2F6FE0);
const Rgb kIcon = Hex(0x5F6673);
const Rgb kHotBack = Hex(0xEAF1FF);
const Rgb kPushBack = Hex(0xD6E4FF);
const Rgb kDanger = Hex(0xF04B4B);
const Rgb kDangerDark = Hex(0xD63A3A);
const Rgb kWhite = Hex(0xFFFFFF);
const Rgb kGold = Hex(0xF5B83D);
const Rgb kOrange = Hex(0xFF845E);
const Rgb kGrey = Hex(0xB4BAC4);

std::string g_folder;
int g_failures = 0;

// Text centred on (cx, cy) in the given pixel size. Leaves no path and no
// current point behind, so the next arc does not start with a line from
// the text.
void Text(cairo_t* cr, const char* utf8, double cx, double cy, int px, bool bold, Rgb c,
          double alpha = 1.0) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(
        "Microsoft YaHei, WenQuanYi Micro Hei, Noto Sans CJK SC, Droid Sans Fallback, sans");
    pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, utf8, -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    Colour(cr, c, alpha);
    cairo_move_to(cr, cx - w / 2.0, cy - h / 2.0);
    pango_cairo_show_layout(cr, layout);
    cairo_new_path(cr);
    pango_font_description_free(font);
    g_object_unref(layout);
}

// Makes one image of w x h, lets draw paint it and writes it.
void Make(const char* name, int w, int h, const std::function<void(cairo_t*)>& draw) {
    if (!skin_images::WritePng(g_folder, "make_images", name, w, h, draw)) ++g_failures;
}

// The application mark: a blue rounded square with a white folded sheet.
void Logo(cairo_t* cr, double x, double y, double s) {
    RoundRect(cr, x, y, s, s, s * 0.24);
    cairo_pattern_t* grad = cairo_pattern_create_linear(x, y, x + s, y + s);
    cairo_pattern_add_color_stop_rgb(grad, 0, 0.42, 0.64, 1.0);
    cairo_pattern_add_color_stop_rgb(grad, 1, kAccentDark.r, kAccentDark.g, kAccentDark.b);
    cairo_set_source(cr, grad);
    cairo_fill(cr);
    cairo_pattern_destroy(grad);
    const double u = s / 32.0;
    // Sheet with a folded corner.
    cairo_move_to(cr, x + 9 * u, y + 7 * u);
    cairo_line_to(cr, x + 19 * u, y + 7 * u);
    cairo_line_to(cr, x + 24 * u, y + 12 * u);
    cairo_line_to(cr, x + 24 * u, y + 25 * u);
    cairo_line_to(cr, x + 9 * u, y + 25 * u);
    cairo_close_path(cr);
    Colour(cr, kWhite);
    cairo_fill(cr);
    cairo_move_to(cr, x + 19 * u, y + 7 * u);
    cairo_line_to(cr, x + 19 * u, y + 12 * u);
    cairo_line_to(cr, x + 24 * u, y + 12 * u);
    cairo_close_path(cr);
    Colour(cr, Hex(0xBFD4FF));
    cairo_fill(cr);
    // The letter F as two bars and a stem.
    Colour(cr, kAccent);
    cairo_rectangle(cr, x + 12 * u, y + 13 * u, 2.4 * u, 9 * u);
    cairo_rectangle(cr, x + 12 * u, y + 13 * u, 8 * u, 2.2 * u);
    cairo_rectangle(cr, x + 12 * u, y + 17 * u, 6 * u, 2.0 * u);
    cairo_fill(cr);
}

// Three states of a title-bar button side by side (normal, hot, pushed),
// each 30 x 30; icon draws the glyph centred on (15, 15) in the colour set.
void ButtonStrip(const char* name, bool danger, const std::function<void(cairo_t*)>& icon) {
    Make(name, 90, 30, [&](cairo_t* cr) {
        for (int state = 0; state < 3; ++state) {
            cairo_save(cr);
            cairo_translate(cr, state * 30, 0);
            if (state > 0) {
                RoundRect(cr, 1, 1, 28, 28, 6);
                Colour(cr, danger ? (state == 1 ? kDanger : kDangerDark)
                                  : (state == 1 ? kHotBack : kPushBack));
                cairo_fill(cr);
            }
            const Rgb glyph = state == 0   ? kIcon
                              : danger     ? kWhite
                              : state == 1 ? kAccent
                                           : kAccentDark;
            Colour(cr, glyph);
            cairo_set_line_width(cr, 1.6);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            icon(cr);
            cairo_restore(cr);
        }
    });
}

// A 16 x 16 line icon in the given colour.
void Icon16(const char* name, Rgb colour, const std::function<void(cairo_t*)>& draw) {
    Make(name, 16, 16, [&](cairo_t* cr) {
        Colour(cr, colour);
        cairo_set_line_width(cr, 1.4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        draw(cr);
    });
}

void DownloadGlyph(cairo_t* cr) {
    cairo_move_to(cr, 8, 2.5);
    cairo_line_to(cr, 8, 10);
    cairo_move_to(cr, 4.8, 7);
    cairo_line_to(cr, 8, 10.2);
    cairo_line_to(cr, 11.2, 7);
    cairo_move_to(cr, 2.5, 10.5);
    cairo_line_to(cr, 2.5, 13.5);
    cairo_line_to(cr, 13.5, 13.5);
    cairo_line_to(cr, 13.5, 10.5);
    cairo_stroke(cr);
}

void FileGlyph(cairo_t* cr) {
    cairo_move_to(cr, 3.5, 1.8);
    cairo_line_to(cr, 9.5, 1.8);
    cairo_line_to(cr, 12.8, 5.1);
    cairo_line_to(cr, 12.8, 14.2);
    cairo_line_to(cr, 3.5, 14.2);
    cairo_close_path(cr);
    cairo_move_to(cr, 9.3, 2);
    cairo_line_to(cr, 9.3, 5.3);
    cairo_line_to(cr, 12.6, 5.3);
    cairo_move_to(cr, 5.8, 8.5);
    cairo_line_to(cr, 10.5, 8.5);
    cairo_move_to(cr, 5.8, 11.2);
    cairo_line_to(cr, 10.5, 11.2);
    cairo_stroke(cr);
}

void FolderGlyph(cairo_t* cr) {
    cairo_move_to(cr, 1.8, 3.5);
    cairo_line_to(cr, 6.2, 3.5);
    cairo_line_to(cr, 7.7, 5.2);
    cairo_line_to(cr, 14.2, 5.2);
    cairo_line_to(cr, 14.2, 13.2);
    cairo_line_to(cr, 1.8, 13.2);
    cairo_close_path(cr);
    cairo_move_to(cr, 1.8, 7.3);
    cairo_line_to(cr, 14.2, 7.3);
    cairo_stroke(cr);
}

// A round badge of size s with a glyph drawn by mark in white.
void Badge(const char* name, int s, Rgb colour, const std::function<void(cairo_t*, double)>& mark) {
    Make(name, s, s, [&](cairo_t* cr) {
        cairo_arc(cr, s / 2.0, s / 2.0, s / 2.0 - 0.5, 0, 2 * kPi);
        Colour(cr, colour);
        cairo_fill(cr);
        Colour(cr, kWhite);
        mark(cr, s / 24.0);
    });
}

// A square code-like picture of n x n modules with finder marks in three
// corners and a small logo in the middle; seed varies the pattern.
void CodePicture(const char* name, int size, uint32_t seed, Rgb tint) {
    Make(name, size, size, [&](cairo_t* cr) {
        Colour(cr, kWhite);
        cairo_paint(cr);
        const int n = 25;
        const double m = (size - 8) / static_cast<double>(n);
        const double o = 4;
        auto finder = [&](int gx, int gy) { return gx >= 0 && gy >= 0 && gx < 7 && gy < 7; };
        uint32_t state = seed;
        Colour(cr, Hex(0x1F2430));
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                state = state * 1664525u + 1013904223u;
                const bool inFinder =
                    finder(x, y) || finder(x - (n - 7), y) || finder(x, y - (n - 7));
                const bool nearFinder =
                    (x < 8 && y < 8) || (x >= n - 8 && y < 8) || (x < 8 && y >= n - 8);
                const bool inLogo = x >= 10 && x < 15 && y >= 10 && y < 15;
                if (inFinder || nearFinder || inLogo) continue;
                if ((state >> 16) & 1) cairo_rectangle(cr, o + x * m, o + y * m, m, m);
            }
        cairo_fill(cr);
        auto drawFinder = [&](double fx, double fy) {
            Colour(cr, Hex(0x1F2430));
            cairo_rectangle(cr, fx, fy, 7 * m, 7 * m);
            cairo_fill(cr);
            Colour(cr, kWhite);
            cairo_rectangle(cr, fx + m, fy + m, 5 * m, 5 * m);
            cairo_fill(cr);
            Colour(cr, tint);
            cairo_rectangle(cr, fx + 2 * m, fy + 2 * m, 3 * m, 3 * m);
            cairo_fill(cr);
        };
        drawFinder(o, o);
        drawFinder(o + (n - 7) * m, o);
        drawFinder(o, o + (n - 7) * m);
        const double c = size / 2.0;
        RoundRect(cr, c - 2.6 * m, c - 2.6 * m, 5.2 * m, 5.2 * m, m);
        Colour(cr, kWhite);
        cairo_fill(cr);
        RoundRect(cr, c - 2.1 * m, c - 2.1 * m, 4.2 * m, 4.2 * m, m * 0.8);
        Colour(cr, tint);
        cairo_fill(cr);
    });
}

// One frame of the twelve-dot spinner centred on (cx, cy).
void Spinner(cairo_t* cr, double cx, double cy, double radius, double dot, int frame, Rgb c) {
    for (int i = 0; i < 12; ++i) {
        const int age = (frame - i + 12) % 12;  // 0 = the leading dot
        const double a = i * 2 * kPi / 12 - kPi / 2;
        const double alpha = 1.0 - age / 13.0;
        const double r = dot * (age == 0 ? 1.0 : 0.75 + 0.25 * (1.0 - age / 12.0));
        cairo_arc(cr, cx + radius * std::cos(a), cy + radius * std::sin(a), r, 0, 2 * kPi);
        Colour(cr, c, alpha * alpha);
        cairo_fill(cr);
    }
}

void MakeAll() {
    // Window shadow: a soft dark edge 7 pixels wide around a 16 x 16 centre.
    Make("shadow.png", 30, 30, [](cairo_t* cr) {
        cairo_surface_t* target = cairo_get_target(cr);
        cairo_surface_flush(target);
        unsigned char* data = cairo_image_surface_get_data(target);
        const int stride = cairo_image_surface_get_stride(target);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                const double dx = std::max({7.0 - (x + 0.5), (x + 0.5) - 23.0, 0.0});
                const double dy = std::max({7.0 - (y + 0.5), (y + 0.5) - 23.0, 0.0});
                const double d = std::sqrt(dx * dx + dy * dy);
                double t = 1.0 - d / 7.0;
                t = t < 0 ? 0 : t;
                const auto alpha = static_cast<uint32_t>(std::lround(70.0 * t * t));
                reinterpret_cast<uint32_t*>(data + y * stride)[x] = alpha << 24;
            }
        cairo_surface_mark_dirty(target);
    });

    // The VIP badge: left half for members (gold), right half for others
    // (grey).
    Make("nav_vip.png", 32, 16, [](cairo_t* cr) {
        for (int half = 0; half < 2; ++half) {
            const double x = half * 16;
            cairo_arc(cr, x + 8, 8, 7.5, 0, 2 * kPi);
            Colour(cr, half == 0 ? kGold : kGrey);
            cairo_fill_preserve(cr);
            Colour(cr, kWhite);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            cairo_set_line_width(cr, 1.7);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_move_to(cr, x + 4.6, 5.2);
            cairo_line_to(cr, x + 8, 11.2);
            cairo_line_to(cr, x + 11.4, 5.2);
            cairo_stroke(cr);
        }
    });

    // Waiting spinner: 12 frames of 32 x 32.
    Make("wait.png", 12 * 32, 32, [](cairo_t* cr) {
        for (int f = 0; f < 12; ++f) Spinner(cr, f * 32 + 16, 16, 11, 2.6, f, kAccent);
    });

    // Splash: 74 frames of 300 x 300 that fill the splash window: the mark,
    // the product name and a ring of dots that runs once around per 37
    // frames.
    Make("wait2.png", 74 * 300, 300, [](cairo_t* cr) {
        for (int f = 0; f < 74; ++f) {
            cairo_save(cr);
            cairo_translate(cr, f * 300, 0);
            cairo_rectangle(cr, 0.5, 0.5, 299, 299);
            cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, 300);
            cairo_pattern_add_color_stop_rgb(grad, 0, 1, 1, 1);
            cairo_pattern_add_color_stop_rgb(grad, 1, 0.93, 0.96, 1.0);
            cairo_set_source(cr, grad);
            cairo_fill_preserve(cr);
            cairo_pattern_destroy(grad);
            Colour(cr, Hex(0xD9E4F7));
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            Logo(cr, 114, 52, 72);
            Text(cr, "Folioka办公", 150, 158, 24, true, Hex(0x1F2430));
            Text(cr, "精品办公文档素材平台", 150, 190, 13, false, Hex(0x7A8291));
            const double phase = (f % 37) / 37.0 * 2 * kPi;
            cairo_arc(cr, 150, 242, 15, 0, 2 * kPi);
            Colour(cr, Hex(0xDCE6FA));
            cairo_set_line_width(cr, 3);
            cairo_stroke(cr);
            for (int i = 0; i < 6; ++i) {
                const double a = phase - i * 0.3 - kPi / 2;
                cairo_arc(cr, 150 + 15 * std::cos(a), 242 + 15 * std::sin(a), 3.6 - i * 0.4, 0,
                          2 * kPi);
                Colour(cr, kAccent, 1.0 - i * 0.15);
                cairo_fill(cr);
            }
            cairo_restore(cr);
        }
    });

    // Notice icons: information (blue) and question (orange), 24 x 24.
    Badge("tishi1.png", 24, kAccent, [](cairo_t* cr, double u) {
        cairo_arc(cr, 12 * u, 7 * u, 1.7 * u, 0, 2 * kPi);
        cairo_fill(cr);
        RoundRect(cr, 10.5 * u, 10 * u, 3 * u, 8.5 * u, 1.4 * u);
        cairo_fill(cr);
    });
    Badge("tishi2.png", 24, kOrange, [](cairo_t* cr, double u) {
        cairo_set_line_width(cr, 2.4 * u);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_arc(cr, 12 * u, 9.3 * u, 3.6 * u, -kPi, 0.35 * kPi);
        cairo_line_to(cr, 12 * u, 14 * u);
        cairo_stroke(cr);
        cairo_arc(cr, 12 * u, 18 * u, 1.5 * u, 0, 2 * kPi);
        cairo_fill(cr);
    });

    // Contact codes, 100 x 100.
    CodePicture("qq.png", 100, 0x5151u, Hex(0x12B7F5));
    CodePicture("weixin.png", 100, 0x7702u, Hex(0x07C160));

    // Title-bar buttons.
    ButtonStrip("btn_min.png", false, [](cairo_t* cr) {
        cairo_move_to(cr, 10, 15.5);
        cairo_line_to(cr, 20, 15.5);
        cairo_stroke(cr);
    });
    ButtonStrip("btn_close.png", true, [](cairo_t* cr) {
        cairo_move_to(cr, 10.5, 10.5);
        cairo_line_to(cr, 19.5, 19.5);
        cairo_move_to(cr, 19.5, 10.5);
        cairo_line_to(cr, 10.5, 19.5);
        cairo_stroke(cr);
    });
    ButtonStrip("btn_menu.png", false, [](cairo_t* cr) {
        for (double y : {10.5, 15.0, 19.5}) {
            cairo_move_to(cr, 9.5, y);
            cairo_line_to(cr, 20.5, y);
        }
        cairo_stroke(cr);
    });

    Make("logo.png", 32, 32, [](cairo_t* cr) { Logo(cr, 0, 0, 32); });

    // Offline picture: a cloud with a broken link. The cloud is the union of
    // three round tops and a round-ended base: filled in the outline colour,
    // then filled again, shrunk by the outline's width, in the face colour,
    // so its outline has no inner seams.
    Make("neterror.png", 140, 100, [](cairo_t* cr) {
        cairo_arc(cr, 70, 54, 44, 0, 2 * kPi);
        Colour(cr, Hex(0xF2F6FD));
        cairo_fill(cr);
        auto cloud = [cr](double inset) {
            cairo_new_path(cr);
            cairo_new_sub_path(cr);
            cairo_arc(cr, 52, 54, 15 - inset, 0, 2 * kPi);
            cairo_new_sub_path(cr);
            cairo_arc(cr, 72, 45, 20 - inset, 0, 2 * kPi);
            cairo_new_sub_path(cr);
            cairo_arc(cr, 91, 56, 13 - inset, 0, 2 * kPi);
            RoundRect(cr, 34 + inset, 50 + inset, 72 - 2 * inset, 24 - 2 * inset, 12 - inset);
        };
        cloud(0);
        Colour(cr, kAccent);
        cairo_fill(cr);
        cloud(2.2);
        Colour(cr, Hex(0xD6E4FF));
        cairo_fill(cr);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, 3);
        Colour(cr, kOrange);
        cairo_move_to(cr, 60, 52);
        cairo_line_to(cr, 66, 60);
        cairo_move_to(cr, 80, 52);
        cairo_line_to(cr, 74, 60);
        cairo_move_to(cr, 70, 45);
        cairo_line_to(cr, 70, 52);
        cairo_stroke(cr);
    });

    // Default head picture, shown while the user's own has not arrived: a
    // light person on the accent's pale tint (the button clips it round).
    Make("head_default.png", 64, 64, [](cairo_t* cr) {
        Colour(cr, Hex(0xBCD2FA));
        cairo_paint(cr);
        Colour(cr, kWhite);
        cairo_arc(cr, 32, 25, 11, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 32, 64, 24, kPi, 2 * kPi);
        cairo_close_path(cr);
        cairo_fill(cr);
    });

    // 16 x 16 line icons for menus, buttons and notices.
    Icon16("ico_download.png", kIcon, DownloadGlyph);
    Icon16("ico_download_white.png", kWhite, DownloadGlyph);
    Icon16("ico_file.png", kIcon, FileGlyph);
    Icon16("ico_file_white.png", kWhite, FileGlyph);
    Icon16("ico_file_blue.png", kAccent, FileGlyph);
    Icon16("ico_folder.png", kIcon, FolderGlyph);
    Badge("ico_download_done.png", 18, kAccent, [](cairo_t* cr, double u) {
        cairo_set_line_width(cr, 2.2 * u);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_move_to(cr, 7 * u, 12.5 * u);
        cairo_line_to(cr, 10.5 * u, 16 * u);
        cairo_line_to(cr, 17.5 * u, 8.5 * u);
        cairo_stroke(cr);
    });
    Icon16("ico_setting.png", kIcon, [](cairo_t* cr) {
        for (int i = 0; i < 8; ++i) {
            const double a = i * kPi / 4;
            cairo_move_to(cr, 8 + 4.8 * std::cos(a), 8 + 4.8 * std::sin(a));
            cairo_line_to(cr, 8 + 6.6 * std::cos(a), 8 + 6.6 * std::sin(a));
        }
        cairo_stroke(cr);
        cairo_arc(cr, 8, 8, 4.6, 0, 2 * kPi);
        cairo_stroke(cr);
        cairo_arc(cr, 8, 8, 1.8, 0, 2 * kPi);
        cairo_stroke(cr);
    });
    Icon16("ico_update.png", kIcon, [](cairo_t* cr) {
        cairo_arc(cr, 8, 8, 5.6, -kPi * 0.35, kPi * 1.45);
        cairo_stroke(cr);
        cairo_move_to(cr, 10.6, 1.6);
        cairo_line_to(cr, 12.9, 4.1);
        cairo_line_to(cr, 9.8, 5.4);
        cairo_stroke(cr);
        cairo_move_to(cr, 8, 5.3);
        cairo_line_to(cr, 8, 10.5);
        cairo_move_to(cr, 6, 8.6);
        cairo_line_to(cr, 8, 10.6);
        cairo_line_to(cr, 10, 8.6);
        cairo_stroke(cr);
    });
    Icon16("ico_about.png", kIcon, [](cairo_t* cr) {
        cairo_arc(cr, 8, 8, 6.2, 0, 2 * kPi);
        cairo_stroke(cr);
        cairo_move_to(cr, 8, 7.2);
        cairo_line_to(cr, 8, 11.4);
        cairo_stroke(cr);
        cairo_arc(cr, 8, 4.9, 0.9, 0, 2 * kPi);
        cairo_fill(cr);
    });
    Icon16("ico_contact.png", kIcon, [](cairo_t* cr) {
        cairo_arc(cr, 8, 8.5, 5.6, kPi, 2 * kPi);
        cairo_stroke(cr);
        RoundRect(cr, 1.6, 8.2, 3, 5, 1.2);
        RoundRect(cr, 11.4, 8.2, 3, 5, 1.2);
        cairo_fill(cr);
        cairo_move_to(cr, 12.9, 13);
        cairo_curve_to(cr, 12.9, 14.6, 11, 14.8, 9, 14.8);
        cairo_stroke(cr);
    });
    Icon16("ico_user.png", kIcon, [](cairo_t* cr) {
        cairo_arc(cr, 8, 5.4, 3.1, 0, 2 * kPi);
        cairo_stroke(cr);
        cairo_move_to(cr, 2.4, 14.4);
        cairo_curve_to(cr, 2.8, 10.6, 5.2, 9.4, 8, 9.4);
        cairo_curve_to(cr, 10.8, 9.4, 13.2, 10.6, 13.6, 14.4);
        cairo_stroke(cr);
    });
    Icon16("ico_vip.png", kWhite, [](cairo_t* cr) {
        cairo_move_to(cr, 2, 5);
        cairo_line_to(cr, 5.2, 8);
        cairo_line_to(cr, 8, 3.2);
        cairo_line_to(cr, 10.8, 8);
        cairo_line_to(cr, 14, 5);
        cairo_line_to(cr, 12.6, 12.4);
        cairo_line_to(cr, 3.4, 12.4);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_images <folder>\n");
        return 2;
    }
    g_folder = argv[1];
    MakeAll();
    return g_failures == 0 ? 0 : 1;
}
