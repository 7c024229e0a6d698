/*
 * Computes WCAG 2 luminance and contrast from linearised sRGB channels, and uses ContrastRatio to
 * choose readable text colours (ReadableOn, EntryTextColour) and theme-following tints (TintOf).
 * FollowPalette attaches a TPaletteFollower to a widget. The follower reruns a callback when the
 * palette or style changes, using one flag to block re-entry and another to merge deferred runs.
 */
#include "window/ThemeColours.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The contrast ReadableOn aims for when it has to move a colour, so that a moved colour does not
// sit right at the limit.
constexpr double ComfortableContrast = 7.0;
// Lightness moved per try in ReadableOn, so a walk from 0 to 1 takes at most about 200 steps.
constexpr double LightnessStep = 0.005;

// sRGB gamma undone: e.g. 0.5 gives ((0.5+0.055)/1.055)^2.4 ≈ 0.214, while 0.03 stays linear as
// 0.03/12.92.
double LinearChannel(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// Calls Apply when the watched widget's palette or style changes. The application's palette
// change reaches the widget before the widget resolves its new palette, so that one is answered
// from the event loop; the widget's own palette change is answered at once.
class TPaletteFollower final : public QObject {
  public:
    TPaletteFollower(QWidget* widget, std::function<void()> apply)
        : QObject(widget), Apply(std::move(apply)) {
        widget->installEventFilter(this);
    }

    void Run() {
        // A setPalette inside Apply sends PaletteChange synchronously; this guard keeps that from
        // rerunning Apply.
        if (Applying) {
            return;
        }
        Applying = true;
        Apply();
        Applying = false;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::PaletteChange:
                Run();
                break;
            case QEvent::ApplicationPaletteChange:
            case QEvent::StyleChange:
                // Several application palette or style events before the loop turns give one
                // deferred run, not one each.
                if (!Pending) {
                    Pending = true;
                    // With this as context, the queued run is dropped if the follower, and so the
                    // widget, is destroyed first.
                    QTimer::singleShot(0, this, [this] {
                        Pending = false;
                        Run();
                    });
                }
                break;
            default:
                break;
        }
        // Events are only observed, never swallowed.
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> Apply;
    bool Applying = false;
    bool Pending = false;
};

// Qt reports hue -1 for greys; those stay grey by taking hue and saturation 0.
QColor WithLightness(const QColor& colour, double lightness) {
    const double hue = colour.hslHueF();
    return QColor::fromHslF(hue < 0 ? 0.0 : hue, hue < 0 ? 0.0 : colour.hslSaturationF(),
                            std::clamp(lightness, 0.0, 1.0));
}

}  // namespace

double RelativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * LinearChannel(rgb.redF()) + 0.7152 * LinearChannel(rgb.greenF()) +
           0.0722 * LinearChannel(rgb.blueF());
}

double ContrastRatio(const QColor& first, const QColor& second) {
    const double a = RelativeLuminance(first);
    const double b = RelativeLuminance(second);
    // Black on white: (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableOn(const QColor& colour, const QColor& background) {
    if (ContrastRatio(colour, background) >= ReadableContrast) {
        return colour;
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    const bool lighter = ContrastRatio(white, background) > ContrastRatio(black, background);
    const double step = lighter ? LightnessStep : -LightnessStep;
    QColor readable;
    // Walks from colour's own lightness toward the chosen end. The first step at 7.0 or more wins
    // at once; the first at 4.5 or more is kept as a fallback.
    for (double lightness = colour.toHsl().lightnessF(); lightness >= 0.0 && lightness <= 1.0;
         lightness += step) {
        const QColor moved = WithLightness(colour, lightness);
        const double contrast = ContrastRatio(moved, background);
        if (contrast >= ComfortableContrast) {
            return moved;
        }
        if (contrast >= ReadableContrast && !readable.isValid()) {
            readable = moved;
        }
    }
    if (readable.isValid()) {
        return readable;
    }
    // No lightness of this hue reached ReadableContrast.
    return lighter ? white : black;
}

QColor TintOf(const QColor& base, const QColor& lightTint, const QColor& text) {
    const QColor baseHsl = base.toHsl();
    // e.g. lightTint lightness 0.9 gives distance 0.1: base at 0.2 yields 0.3, base at 0.95 yields
    // 0.85.
    const double distance = 1.0 - lightTint.toHsl().lightnessF();
    const double lightness = baseHsl.lightnessF() >= 0.5 ? baseHsl.lightnessF() - distance
                                                         : baseHsl.lightnessF() + distance;
    // The same chroma as lightTint's: at a lightness nearer the middle the same saturation would
    // be a much stronger colour.
    const QColor pastel = lightTint.toHsl();
    // HSL chroma factor 1 - |2l - 1|, floored so l of 0 or 1 never divides by zero.
    const auto spread = [](double l) { return std::max(1e-6, 1.0 - std::abs(2.0 * l - 1.0)); };
    const double chroma = spread(pastel.lightnessF()) * pastel.hslSaturationF();
    const double clamped = std::clamp(lightness, 0.0, 1.0);
    // e.g. pastel lightness 0.9 and saturation 0.5 give chroma 0.1; at lightness 0.3 the spread is
    // 0.6, so the saturation is about 0.17, capped at 1.
    const QColor tint = QColor::fromHslF(std::max(0.0, static_cast<double>(pastel.hslHueF())),
                                         std::min(1.0, chroma / spread(clamped)), clamped)
                            .toRgb();
    return ContrastRatio(tint, text) >= ReadableContrast ? tint : base;
}

QColor EntryTextColour(TEntryKind kind, const QColor& background) {
    const TRgb rgb = EntryColoursOf(kind, false).Text;
    return ReadableOn(QColor(rgb.R, rgb.G, rgb.B), background);
}

void FollowPalette(QWidget* widget, std::function<void()> apply) {
    // Parented to widget, so it is deleted with it; the immediate Run gives the first application.
    auto* follower = new TPaletteFollower(widget, std::move(apply));
    follower->Run();
}
