(function () {
  var pending = {};
  var listeners = {};
  var seq = 0;
  var ready = null;
  function send(type, payload, id) {
    var msg = { vl: 1, id: id || ('k' + (++seq)), type: type, payload: payload };
    window.parent.postMessage(msg, '*');
    return msg.id;
  }
  function emit(name, data) {
    (listeners[name] || []).slice().forEach(function (fn) { try { fn(data); } catch (e) { console.error(e); } });
  }
  var scheduled = false;
  function reportSlots() {
    scheduled = false;
    var slots = [];
    document.querySelectorAll('[data-vl-slot]').forEach(function (el) {
      var r = el.getBoundingClientRect();
      var style = window.getComputedStyle(el);
      slots.push({ id: el.getAttribute('data-vl-slot'), x: r.left + window.scrollX, y: r.top + window.scrollY,
        width: r.width, height: r.height,
        visible: r.width > 0 && r.height > 0 && style.visibility !== 'hidden' && style.display !== 'none' });
    });
    var body = document.body;
    var bottom = body ? body.getBoundingClientRect().bottom + window.scrollY +
      parseFloat(window.getComputedStyle(body).marginBottom || '0') : 0;
    send('slots', { documentHeight: Math.ceil(bottom), slots: slots });
  }
  function scheduleSlots() {
    if (scheduled) return;
    scheduled = true;
    window.requestAnimationFrame(reportSlots);
  }
  // Only the client's own posts to this window count: never a frame inside the document.
  window.addEventListener('message', function (event) {
    if (event.source !== window || event.origin !== window.location.origin) return;
    var m = event.data;
    if (!m || m.vl !== 1 || typeof m.type !== 'string') return;
    if (m.type === 'result') {
      var p = pending[m.id];
      if (!p) return;
      delete pending[m.id];
      if (m.payload && m.payload.ok) p.resolve(m.payload.value);
      else p.reject(m.payload && m.payload.error);
    } else if (m.type === 'ready') {
      ready = m.payload;
      emit('ready', m.payload);
      scheduleSlots();
    } else if (m.type === 'event' && m.payload) {
      emit(m.payload.name, m.payload);
    }
  });
  function call(method) {
    var args = Array.prototype.slice.call(arguments, 1);
    return new Promise(function (resolve, reject) {
      var id = 'c' + (++seq);
      pending[id] = { resolve: resolve, reject: reject };
      send('call', { method: method, args: args }, id);
    });
  }
  window.vl = {
    call: call,
    on: function (name, fn) { (listeners[name] = listeners[name] || []).push(fn); },
    ready: function () { return ready; },
    rows: function (tableId, query) { return call('rows', tableId, query || null); },
    columns: function (tableId) { return call('columns', tableId); },
    createRow: function (tableId, values) { return call('createRow', tableId, values); },
    updateRow: function (tableId, rowId, values) { return call('updateRow', tableId, rowId, values); },
    deleteRow: function (tableId, rowId) { return call('deleteRow', tableId, rowId); },
    navigate: function (pageId) { return call('navigate', pageId); },
    refresh: function (slotId) { return call('refresh', slotId === undefined ? null : slotId); },
    user: function () { return call('user'); },
    toast: function (text, kind) { return call('toast', text, kind); },
    confirm: function (message, options) { return call('confirm', message, options || {}); },
    openDialog: function (id) { return call('openDialog', id); },
    closeDialog: function () { return call('closeDialog'); },
    subscribe: function (tableId) { return call('subscribe', tableId); },
    unsubscribe: function (tableId) { return call('unsubscribe', tableId); },
    reportSlots: scheduleSlots
  };
  document.addEventListener('DOMContentLoaded', function () {
    if (window.ResizeObserver) new ResizeObserver(scheduleSlots).observe(document.body);
    window.addEventListener('resize', scheduleSlots);
    send('hello', {});
    scheduleSlots();
  });
})();
