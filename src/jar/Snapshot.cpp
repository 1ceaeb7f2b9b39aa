/*
 * Builds the view of an idea that the rest of the program shows, from its jar record and this
 * computer's own state, and names the record attributes that view depends on.
 */
#include "jar/Snapshot.h"

#include "jar/FileNames.h"
#include "jar/JarSchema.h"

namespace blumo {

MacIdea snapshot(const Idea& record, const MacState* state)
{
    MacIdea s;
    s.id = record.id;
    s.title = record.title;
    s.words = record.transcript;
    s.note = record.note;
    s.createdAt = record.createdAt;
    s.saidInApp = record.saidInApp;
    s.saidInWindow = record.saidInWindow;
    // A name that could reach outside the recordings folder is as good as no recording.
    if (isBareFileName(record.audioFileName))
        s.audioFile = record.audioFileName;
    // A tone this program doesn't know shows as orange.
    s.tone = toneFromString(record.toneRaw).value_or(Tone::orange);
    s.comebackAt = record.nextComebackAt;
    s.usedAt = record.madeAt;
    // Rest isn't stored but derived: not used, not being worked on, no comeback due. It dates from
    // the last return, or from keptAt if there was none.
    if (!record.madeAt && !record.workingOnAt && !record.nextComebackAt)
        s.restAt = record.cameBackAt ? record.cameBackAt : record.keptAt;
    if (state) {
        s.nextAt = state->next;
        s.lastOfferedAt = state->offered;
    }
    return s;
}

const QList<int>& snapshotAttributes()
{
    using namespace jar::idea;
    // Must list each record field that snapshot reads, including workingOnAt, which only affects
    // restAt.
    static const QList<int> attributes{id,        title,        transcript,    note,    createdAt,
                                       saidInApp, saidInWindow, audioFileName, toneRaw, nextComebackAt,
                                       madeAt,    workingOnAt,  cameBackAt,    keptAt};
    return attributes;
}

} // namespace blumo
