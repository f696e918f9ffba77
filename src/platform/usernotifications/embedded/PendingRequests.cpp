/*
 * Keeps three views of the pending requests in step: entries by identifier, identifiers by
 * sequence, and fire times in the schedule. put, reschedule, remove and removeAll also record the
 * matching store change, while restore and clear leave the store alone. An entry's attachment
 * folder is acquired when it is kept and released when it is removed.
 */
#include "platform/usernotifications/embedded/PendingRequests.hpp"

namespace tideway::platform::usernotifications::embedded {

namespace {

std::optional<std::int64_t> microseconds(const std::optional<TimePoint>& time) {
  if (!time) return std::nullopt;
  return time->time_since_epoch().count();
}

}  // namespace

// Expects no entry with this identifier: the old one's sequence would stay in order_ and its
// folder would stay acquired. That is why put() removes first.
void PendingRequests::keep(Entry entry) {
  // A copy, because the entry is moved away in the last step.
  const std::string identifier = entry.request.identifier();
  if (entry.nextFire) schedule_.set(identifier, entry.sequence, *entry.nextFire);
  folders_.acquire(entry.folder);
  order_[entry.sequence] = identifier;
  entries_.insert_or_assign(identifier, std::move(entry));
}

void PendingRequests::restore(Entry entry) { keep(std::move(entry)); }

void PendingRequests::put(Entry entry) {
  remove(entry.request.identifier());
  changes_.add(NotificationStore::PutPending{
      {entry.request.identifier(), entry.sequence, entry.encoded, microseconds(entry.nextFire), entry.folder}});
  keep(std::move(entry));
}

// The sequence stays the same, so the request keeps its place in requests(). An unknown identifier
// is ignored.
void PendingRequests::reschedule(const std::string& identifier, TimePoint nextFire) {
  auto found = entries_.find(identifier);
  if (found == entries_.end()) return;
  found->second.nextFire = nextFire;
  schedule_.set(identifier, found->second.sequence, nextFire);
  changes_.add(NotificationStore::SetNextFire{identifier, microseconds(nextFire)});
}

void PendingRequests::remove(const std::string& identifier) {
  auto found = entries_.find(identifier);
  if (found == entries_.end()) return;
  schedule_.remove(identifier);
  order_.erase(found->second.sequence);
  folders_.release(found->second.folder);
  entries_.erase(found);
  changes_.add(NotificationStore::DeletePending{identifier});
}

void PendingRequests::removeAll() {
  for (const auto& [identifier, entry] : entries_) folders_.release(entry.folder);
  clear();
  changes_.add(NotificationStore::DeleteAllPending{});
}

// Releases no folders; removeAll() does that itself before it calls this.
void PendingRequests::clear() {
  entries_.clear();
  order_.clear();
  schedule_.clear();
}

const PendingRequests::Entry* PendingRequests::find(const std::string& identifier) const {
  auto found = entries_.find(identifier);
  return found == entries_.end() ? nullptr : &found->second;
}

std::vector<NotificationRequest> PendingRequests::requests() const {
  std::vector<NotificationRequest> requests;
  requests.reserve(order_.size());
  for (const auto& [sequence, identifier] : order_) requests.push_back(entries_.at(identifier).request);
  return requests;
}

}  // namespace tideway::platform::usernotifications::embedded
