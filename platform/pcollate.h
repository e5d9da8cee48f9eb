// The system's collation of Windows-1252 text: the case-sensitive comparison
// of the user's language that the expression language uses for "<", ">" and
// equality of strings, in place of the host locale's (which differs from
// machine to machine).
//
// The order is fixed in the code and has four levels, each deciding only
// when the ones before it found the texts equal:
// 1. primary: control characters, then blanks, punctuation and symbols (in
//    code order), then digits (superscripts on their digit), then letters
//    A to Z without regard to case or accents; accented letters sort on
//    their base letter, "æ" "œ" and "ß" sort as "ae" "oe" and "ss", "þ"
//    after "z". A text that is a prefix of the other comes first.
// 2. secondary: unaccented before accented (acute, grave, circumflex,
//    diaeresis, tilde, ring, cedilla, stroke, caron, then the rest).
// 3. tertiary: lower case before upper case of the same letter.
// 4. the bytes as unsigned values.
// So "apple" < "Apple" < "apples" < "Banana" < "banana2", and only identical
// texts compare equal.
#pragma once

// Negative, 0 or positive; null reads as the empty text.
int pcollate_compare(const char* a, const char* b);
