// Opens links to other origins with the system instead of inside the window: a left click on
// a link with target "_blank", or with Ctrl or Shift held, whose URL is a web, e-mail or
// telephone address of another origin. Every other click is left to the page.
(function () {
  'use strict';

  var EXTERNAL_PROTOCOLS = ['http:', 'https:', 'mailto:', 'tel:'];

  // The anchor nearest to the click target, looking through shadow roots.
  function nearestAnchor(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      if (path[i] instanceof window.HTMLAnchorElement) return path[i];
    }
    return null;
  }

  // Opaque origins ("null", as mailto: and tel: have) equal no other origin.
  function isSameOrigin(url) {
    return url.origin !== 'null' && url.origin === window.location.origin;
  }

  function externalUrl(event) {
    if (event.defaultPrevented) return null;
    if (event.button !== 0 || event.metaKey || event.altKey) return null;
    var anchor = nearestAnchor(event);
    if (!anchor || !anchor.href) return null;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return null;
    var url;
    try {
      url = new window.URL(anchor.href);
    } catch (error) {
      return null;
    }
    if (isSameOrigin(url)) return null;
    if (EXTERNAL_PROTOCOLS.indexOf(url.protocol) === -1) return null;
    return url;
  }

  window.addEventListener('click', function (event) {
    var url = externalUrl(event);
    if (!url) return;
    event.preventDefault();
    var opening = window.__WEBSHELL_INTERNALS__.invoke('plugin:opener|open_url', { url: url.toString() });
    Promise.resolve(opening).catch(function (error) {
      console.error('Opening ' + url.toString() + ' failed:', error);
    });
  });
})();
