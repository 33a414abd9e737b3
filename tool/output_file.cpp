#include "tool/output_file.h"

#include "toolkit/message_list.h"
#include "toolkit/pending_file.h"

void NameFileInMessage(const std::string& path) {
  if (gMessageList.hasMessages()) gMessageList.appendToTop("%s", path.c_str());
}

bool WriteOutputFile(const std::string& path, const char* failure,
                     const std::function<void(const char* writePath)>& write) {
  int before = gMessageList.count();
  KtPendingFile file;
  bool ok = file.create(path);
  if (ok) {
    write(file.writePath().c_str());
    ok = !(gMessageList.count() > before && gMessageList.errorPending());
    if (ok && !file.commit()) {
      ok = false;
      KtPushError(KtStr(failure));
    }
  } else {
    KtPushError(KtStr(failure));
  }
  if (!ok) NameFileInMessage(path);
  return ok;
}
