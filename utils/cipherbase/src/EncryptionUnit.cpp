/*
 * Each function loads the whole source into a memory stream, compresses or restores it there, and
 * saves only after that succeeds, so a false result never touches the destination.
 */
#include "cipherbase/EncryptionUnit.h"

bool FileEncryption(const std::string& ASourceFile, const std::string& ADestFile) {
  TMemoryStream stream;
  stream.LoadFromFile(ASourceFile);
  if (!Compress(stream)) return false;
  stream.SaveToFile(ADestFile);
  return true;
}

bool FileUnEncryption(const std::string& ASourceFile, const std::string& ADestFile) {
  TMemoryStream in;
  TMemoryStream out;
  in.LoadFromFile(ASourceFile);
  if (!UnCompress(in, out)) return false;
  out.SaveToFile(ADestFile);
  return true;
}
