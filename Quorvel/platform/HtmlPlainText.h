#pragma once

#include <QString>

// The plain text of an HTML fragment (a post-it's text), trimmed: tags
// dropped, the contents of script, style, title and head dropped, character
// references decoded, white space collapsed as HTML does, paragraphs, other
// blocks and <br> as line breaks, list items behind a bullet ("•") or their
// number. It reads the text alone: it opens nothing (no style sheet, image or
// other resource, on disk or elsewhere), and its time is linear in the
// length of the text. A "<" that starts no tag, comment or declaration is
// text and stays, as does a tag that is never closed. A text that is not
// valid UTF-16 (a lone surrogate) comes back unchanged.
QString htmlToPlainText(const QString &html);
