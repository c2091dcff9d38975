#pragma once

#include <QString>

// The plain text of an HTML fragment (a post-it's text), trimmed: tags
// dropped, the contents of script, style, title and head dropped, character
// references decoded, white space collapsed as HTML does, paragraphs, other
// blocks and <br> as line breaks, list items behind a bullet ("•") or their
// number (an ordered list counts from its "start"), a block that opens an
// item on the marker's line. It reads the text alone: it opens nothing (no
// style sheet, image or other resource, on disk or elsewhere), and its time
// is linear in the length of the text. A "<" that starts no tag, comment or
// declaration is text and stays, as does a tag that is never closed. A text
// that is not valid UTF-16 (a lone surrogate) comes back unchanged.
QString htmlToPlainText(const QString &html);

// The start of a text's plain text, for a view that shows a bounded part of
// it whatever its length.
struct PlainTextExcerpt
{
    QString text;  // as htmlToPlainText gives it, of the part read
    bool complete; // false: the text goes on past `text`
};

// The plain text of at most the first `maxRead` characters of `html`, read
// as htmlToPlainText reads them; the reading stops once it has more than
// `maxText` characters of text. A tag, comment, script or reference that runs
// past the part read ends the excerpt where it starts: it is not taken for
// text nor for markup left open. Its work and memory are bounded by
// `maxRead`, whatever the length of `html`. A lone surrogate in the part read
// gives that part unchanged, at most `maxText` characters of it.
PlainTextExcerpt htmlToPlainTextExcerpt(const QString &html, qsizetype maxRead, qsizetype maxText);
