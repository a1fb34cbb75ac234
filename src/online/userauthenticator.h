#pragma once
// Stand-in: the cloud and network services will replace it.
// The backend login as far as the shell, the menus and the command server
// ask of it today. The token login reaches no backend: its result is what a
// test set. The login words are credentials: only how often the login was
// asked for and a SHA-256 of its words are kept, never the words.
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "misc/coretrace.h"
#include "misc/sha256.h"

class UserAuthenticator {
 public:
  UserAuthenticator() {
    ShellTrace::Add("UserAuthenticator");
  }
  ~UserAuthenticator() {
    ShellTrace::Add("~UserAuthenticator");
  }
  UserAuthenticator(const UserAuthenticator&) = delete;
  UserAuthenticator& operator=(const UserAuthenticator&) = delete;

  // The signed-in user's admin id; empty when nobody is signed in.
  std::string GetAdminID() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_adminID;
  }
  void SetAdminID(std::string adminID) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_adminID = std::move(adminID);
  }

  // Whether a user is signed in to the backend; set by whoever signs in (the
  // tests, until the login service exists).
  bool IsLoggedIn() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loggedIn;
  }
  void SetLoggedIn(bool loggedIn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loggedIn = loggedIn;
  }

  // 0 when the login succeeded, another value otherwise.
  int LogInWithToken(const std::string& first, const std::string& second) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_tokenLogins;
    // Length-prefixed, so that ("ab", "c") and ("a", "bc") differ.
    m_lastTokenLoginDigest = sha256(std::to_string(first.size()) + ":" + first + std::to_string(second.size()) + ":" +
                                    second);
    return m_tokenLoginResult;
  }
  void SetTokenLoginResult(int result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tokenLoginResult = result;
  }
  std::uint64_t GetTokenLoginCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tokenLogins;
  }
  // sha256 of "<length of the first>:<first><length of the second>:<second>";
  // empty before the first login.
  std::string GetLastTokenLoginDigest() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastTokenLoginDigest;
  }

 private:
  mutable std::mutex m_mutex;
  std::string m_adminID;
  bool m_loggedIn = false;
  int m_tokenLoginResult = 1;
  std::uint64_t m_tokenLogins = 0;
  std::string m_lastTokenLoginDigest;
};
