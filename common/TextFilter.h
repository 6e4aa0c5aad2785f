#pragma once

// The file-name filter: a list of masks or one regular expression that decides, in mode
// fmInclude, which names pass and, in mode fmExclude, which are left out.
//
// Masks: '*' any sequence, '?' any one character, "[abc]", "[a-z]" and "[!...]" character
// sets; no escape character. Items are separated by the separator ('|' by default); a '+'
// before the whole list means every item must match (else one is enough), a '!' before an
// item negates it. In a file filter an item without extension gets ".*" (readme -> readme.*),
// and a name without extension is matched with a '.' appended when the item holds a '.', so
// that "*.*" matches "README".
//
// Names and masks compare without regard to case, on Linux too, where file names are
// case-sensitive: a filter is typed by a person and "*.jpg" is meant to catch "IMG.JPG".
// Case is folded per character with Unicode simple case folding: "ẞ" matches "ß", "Σ" matches
// "ς", but "STRASSE" does not match "straße" (one character never folds into two, so '?'
// counts stay meaningful). '?' and a set take one whole character, also outside the BMP.
//
// Extensions follow the suite's path rule: leading periods of a name belong to the name, so
// ".bashrc" has no extension. Hence ".bashrc" is matched as ".bashrc." (it passes "*.*" and
// ".*", not "*.bashrc"), and the item ".*" (stored as ".*.*") selects the hidden files.
//
// Regular expressions use Perl syntax (PCRE2, as QRegularExpression compiles them), are
// searched (not anchored) in the name and run with a match limit, so that a runaway pattern
// gives up on a name instead of hanging the run; a name on which the limit (or any other match
// error) strikes counts as not matching.
//
// The lists are split and compiled when set; MatchesFilter only matches and may be called
// from several threads at once on a filter that is not being changed. It allocates nothing:
// a filter runs over every name of a backup, so names are folded as they are read and each
// thread keeps one PCRE2 match block for all its names. The words that every match of a
// regular expression must hold are looked for first, and a name without them never reaches
// the engine.

#include "common/SvException.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <memory>
#include <stdexcept>
#include <vector>

enum TFilterMode { fmOff, fmInclude, fmExclude };

// A filter text that cannot be used: "Illegal regular expression!" or "Illegal mask!".
class EFilterError : public ESvException {
public:
    explicit EFilterError(const QString& ErrString);
};

// One compiled mask. Compiling an unterminated or empty set, or a range without end or
// running backwards ("[a-]", "[z-a]"), throws EFilterError "Illegal mask!".
class TFileMask {
public:
    explicit TFileMask(const QString& Mask);
    // Name is folded while it is read; AddDot matches it as if it ended in '.'.
    bool Matches(QStringView Name, bool AddDot) const;

private:
    struct TCharSet {
        bool Negate = false;
        std::u32string Chars;  // folded
        std::vector<std::pair<char32_t, char32_t>> Ranges;  // as written
        bool Contains(char32_t C) const;
    };
    enum TKind : char { mkChar, mkAny, mkStar, mkSet };
    struct TToken {
        TKind Kind;
        char32_t Ch;  // mkChar: folded character; mkSet: index into FSets
    };
    friend class TTextFilter;
    bool TokenMatches(const TToken& T, char32_t C) const;
    // Whether the last character allows a match (the first is compared by the caller).
    bool MayEndWith(const char16_t* Name, qsizetype N, qsizetype End) const;
    // The match of the whole mask on the N units of Name, of which End are read ('.' at N).
    bool MatchesWhole(const char16_t* Name, qsizetype N, qsizetype End) const;

    std::vector<TToken> FTokens;
    std::vector<TCharSet> FSets;
    // The tokens before the first star and after the last one take a fixed number of
    // characters at the start and at the end of a name: they are checked first, from both
    // ends, and only what lies between is searched. Without a star both are FTokens.size().
    std::size_t FFirstStar = 0;
    std::size_t FLastStar = 0;
    // The plain character that a name must begin or end with; 0 when the mask names none.
    char32_t FFirstChar = 0;
    char32_t FLastChar = 0;
};

class TTextFilter {
public:
    // The regular expression ignores case when AIgnoreCase is set; masks always do.
    TTextFilter(bool AIsFileFilter, bool AIgnoreCase);

    // Not regular, mode fmOff, mask list "*".
    void Reset();
    // Copies Regular, Mode, the mask list, Separator and the regular expression.
    void Assign(const TTextFilter& AFilter);

    bool Regular() const { return FRegExp; }
    void SetRegular(bool Value) { FRegExp = Value; }
    TFilterMode Mode() const { return FMode; }
    void SetMode(TFilterMode Value) { FMode = Value; }
    QChar Separator() const { return FSep; }
    // The stored list is split again by the new separator; an item that no longer compiles
    // then matches nothing.
    void SetSeparator(QChar Value);
    bool IsFileFilter() const { return FIsFileFilter; }

    // The regular expression when Regular, else the mask list (as stored: with ".*" added in
    // a file filter).
    QString Filter() const;
    // Sets the regular expression when Regular, else the mask list. A text that cannot be
    // used throws EFilterError and leaves the filter matching everything ("." or "*").
    void SetFilter(const QString& Value);
    // The filter text that matches everything: "." for a regular expression, "*" for masks.
    QString MatchAll() const;

    // Never throws.
    bool MatchesFilter(const QString& AText) const;

    // The most backtracking steps one name may cost a user's regular expression.
    static constexpr int RegExMatchLimit = 100000;

private:
    struct TMaskItem {
        bool Negate = false;
        bool HasDot = false;  // the item holds a '.': names without extension get one
        std::shared_ptr<const TFileMask> Mask;  // null when the item does not compile
    };

    void SetRegEx(const QString& Pattern);
    // Splits FMask by FSep into FItems; with Strict, an item that does not compile throws.
    void CompileMasks(bool Strict);
    bool MatchesMasks(QStringView AText) const;

    bool FRegExp = false;
    bool FIsFileFilter;
    bool FIgnoreCase;
    TFilterMode FMode = fmOff;
    QString FMask;
    QChar FSep = QLatin1Char('|');
    struct TCompiledRegEx;
    QString FPattern;  // as the user wrote it
    std::shared_ptr<const TCompiledRegEx>
        FRegEx;  // FPattern behind the match limit; null when invalid
    bool FAll = false;  // the list began with '+'
    std::vector<TMaskItem> FItems;  // empty items left out
};

// Sets Filter from a program's stored settings: an empty Text or "*.*" is the match-all text;
// a Text the filter refuses (a hand-edited file) leaves the filter as it was; a mask list that
// matches everything turns the filter off. Never throws.
void ApplyStoredFilter(TTextFilter& Filter, TFilterMode Mode, bool Regular, const QString& Text);
