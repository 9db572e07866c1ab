#pragma once

class QLabel;

// For a label whose text is rewritten every second: makes each rewrite repaint less,
// without changing what is seen.
// - Its background becomes opaque, in the one colour that its parent shows behind it
//   (kept up to date when the palette or style changes). Qt then repaints the label
//   alone; a see-through label has the window, the group box's frame and its title
//   repainted under it each time. Where the parent shows more than one colour there,
//   the label stays see-through.
// - Its text is drawn without shaping, which texts of digits, punctuation and CJK
//   characters do not need. Only that font property is set: the rest still follows
//   the parent's font.
void MakeRepaintCheap(QLabel &label);
