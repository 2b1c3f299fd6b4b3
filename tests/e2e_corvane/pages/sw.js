// The other origin's service worker: it answers every request of its pages
// to another origin itself, once it has sent its own server every field of
// that request it can read.
self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", e => e.waitUntil(self.clients.claim()));
self.addEventListener("fetch", e => {
  if (new URL(e.request.url).origin === self.location.origin) return;
  const fields = [];
  e.request.headers.forEach((value, name) => fields.push(name + ": " + value));
  const read = "url=" + encodeURIComponent(e.request.url) + "&fields=" + encodeURIComponent(fields.join("\n"));
  e.respondWith(fetch("/sw-read.txt?" + read).then(() => new Response("read")));
});
