/*
 * Turns one poll of a running scan into the screen changes to make. The status text follows the
 * phase, and loading and comparing also move the bar. A second step then works out the caption and
 * tray hint from the bar's range. An aborted scan sets no field, so the screen keeps what it
 * shows.
 */
#include "session/TProgressView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "results/TScanPhase.h"

namespace sonvera {
namespace {

// A share in whole percent, rounded to nearest with halves to even.
int Percent(double part, double whole) {
  // Callers guard against a zero whole, which would divide to infinity or NaN.
  return int(std::nearbyint(part / whole * 100));
}

std::string Format(const char* format, int value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

TProgressView TProgressView::For(const TInput& in, const std::string& programTitle) {
  TProgressView view;
  int position = 0;
  if (!in.Aborted) {
    switch (in.Phase) {
      case spListing:
        view.StatusText = std::string(PhaseName(spListing)) + "... (" +
                          std::to_string(in.ListedFiles) + " files)";
        break;
      case spLoading:
      case spComparing:
        // The status share is Progress against twice FileCount: Progress 150 with 100 files shows
        // 75%.
        view.BarPosition = position = in.Progress;
        // (No blank before the loading share: the status line has always read so.)
        if (in.FileCount > 0)
          view.StatusText =
              PhaseName(in.Phase) + Format(in.Phase == spLoading ? "...(%d%%)" : "... (%d%%)",
                                           Percent(in.Progress, 2.0 * in.FileCount));
        break;
      case spFinished:
        // A finished scan reads full in the caption and hint, while the bar goes back to 0 of 100.
        view.TrayHint = "100% done";
        view.Caption = "(100% done) - " + programTitle;
        view.BarMaximum = 100;
        view.BarPosition = 0;
        break;
      default:
        break;
    }
  }
  // The caption share is the bar position against the range the scan set: position 30 with
  // BarMaximum 120 gives 25%. Negatives clamp to 0.
  if (in.BarMaximum > 0 && (in.Phase == spLoading || in.Phase == spComparing) && !in.Aborted) {
    const int p = std::max(0, Percent(position, in.BarMaximum));
    view.TrayHint = Format("%d%% done", p);
    view.Caption = Format("(%d%% done) - ", p) + programTitle + " - Press ESC to abort";
  }
  return view;
}

}  // namespace sonvera
