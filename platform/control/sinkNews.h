// What the recordings have to say, said once: a notice per recording that stopped for good, and
// the news a recording has (a file system nearly full).
#pragma once

void noticeStoppedSinks();   // main flow, at every pump: costs one load while nothing happened
void resetSinkNews();        // tests: nobody told of anything yet
