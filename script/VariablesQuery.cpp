// StringBuffer::AppendVariablesAsQuery lives with the script engine because
// it walks members and converts their values.
#include "foundation/ChunkAllocator.h"
#include "foundation/StringBuffer.h"
#include "foundation/WideString.h"
#include "script/ScriptObject.h"
#include "script/ScriptPlayer.h"

// Appends the listed members as URL-encoded name=value pairs and leaves the buffer untouched when
// members is null. A null player falls back to the default one, whose value conversion and
// codepage setting then apply.
void StringBuffer::AppendVariablesAsQuery(ScriptPlayer* player, ScriptObject* members, int32_t version,
                                          bool noQuestionMark) {
  if (!members) return;
  ScriptPlayer& p = player ? *player : DefaultScriptPlayer();

  bool hasSeparator = false;
  {
    WideString current(*this, version);
    for (int32_t i = current.Length() - 1; i >= 0; --i) {
      const char16_t u = current.text[i];
      if (u == '&' || u == '=' || u == '?') {
        hasSeparator = true;
        break;
      }
    }
  }
  // A buffer holding "page?a=1" is continued with '&', while a plain "page" gets '?', or nothing
  // when noQuestionMark is set.
  const char* firstSeparator = hasSeparator ? "&" : (noQuestionMark ? "" : "?");
  bool first = true;
  for (ScriptMember* m = members->firstMember; m; m = m->next) {
    if (!m->name || m->name[0] == '$' || (m->flags & kMemberDontEnum)) continue;
    char* value = p.AtomToString(m->value);
    if (!value) continue;
    Append(first ? firstSeparator : "&");
    // Cleared only once a value exists, so skipped members never use up the opening separator.
    first = false;
    AppendUrlEncoded(m->name, version, true, p.useCodepage);
    AppendChar('=');
    AppendUrlEncoded(value, version, true, p.useCodepage);
    FreeMem(value);
  }
}
