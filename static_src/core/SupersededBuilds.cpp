/*
 * Rules over plain data for removing older builds, touching no file system: whether a template
 * separates builds, where a directory's parent ends, which candidates are kept, and when a failed
 * removal may be retried.
 */
#include "SupersededBuilds.h"

#include "TemplateSyntax.h"
#include "WideString.h"

bool templateSeparatesBuilds(const WideUnit* template_text) {
  size_t at = 0;
  bool current_separates = false;
  bool current_empty = true;
  bool last_separates = false;
  for (;;) {
    const TemplatePiece piece = nextTemplatePiece(template_text, &at);
    // For "{PROGRAM_DIR}\{VERSION}\" the trailing separator leaves an empty segment, so the answer
    // is last_separates, set by the {VERSION} segment.
    if (piece.kind == TemplatePieceKind::end) return current_empty ? last_separates : current_separates;
    if (piece.kind == TemplatePieceKind::literal && (piece.unit == '\\' || piece.unit == '/')) {
      if (!current_empty) last_separates = current_separates;
      current_separates = false;
      current_empty = true;
      continue;
    }
    current_empty = false;
    if (piece.kind == TemplatePieceKind::variable &&
        (piece.variable == TemplateVariable::version || piece.variable == TemplateVariable::build))
      current_separates = true;
  }
}

bool splitExtractionDirectory(const WideUnit* directory, size_t& parent_length, size_t& name_start) {
  const size_t length = wideLength(directory);
  size_t last = length;
  for (size_t i = 0; i < length; ++i)
    if (directory[i] == '\\') last = i;
  // For "C:\a", last is 2: the parent length is 2 and the name starts at 3.
  if (last == length || last + 1 == length || last == 0) return false;
  parent_length = last;
  name_start = last + 1;
  return true;
}

void chooseBuildsToKeep(BuildCandidate* candidates, size_t count, uint32_t keep) {
  for (size_t i = 0; i < count; ++i) {
    const uint64_t time = candidates[i].last_used;
    size_t later = 0;
    // Equal times are ordered by position, so that exactly `keep` of any part are kept.
    for (size_t j = 0; j < count; ++j) {
      const uint64_t other = candidates[j].last_used;
      // With times 5, 7, 5 and keep 2, the 7 and the first 5 are kept; the second 5 counts the
      // first as later.
      if (other > time || (other == time && j < i)) ++later;
    }
    candidates[i].keep = later < keep;
  }
}

bool removalDue(uint64_t last_failed, uint64_t now, uint64_t retry_after) {
  // The `now < last_failed` test also keeps the subtraction from wrapping.
  return last_failed == 0 || now < last_failed || now - last_failed >= retry_after;
}
